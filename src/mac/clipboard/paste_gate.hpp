#pragma once
// Whether the user is pasting right now: the test that keeps promised file
// bytes from being fetched when an application merely looks at the
// pasteboard. A Finder paste shows where it will put the files; otherwise a
// paste key or paste-like input noted in `intent` by the input side in the
// last 15 s counts.
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "input/paste_intent.hpp"
#include "platform/pasteboard.hpp"

namespace pondrel::mac::clipboard {

bool has_paste_intent(platform::Pasteboard& pasteboard, const input::PasteIntent& intent,
                      const Clock& clock = system_clock());

// The folder of a Finder paste in progress, when the pasteboard shows one.
std::optional<std::string> paste_location_path(platform::Pasteboard& pasteboard);

}  // namespace pondrel::mac::clipboard
