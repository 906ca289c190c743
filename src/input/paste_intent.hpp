#pragma once
// The user's intent to paste (Control or Command with V, or a left click),
// noted for 15 s so the clipboard's file providers serve deferred file data
// only then.
#include <atomic>
#include <cstdint>

#include "common/clock.hpp"
#include "input/keys.hpp"

namespace pondrel::input {

inline constexpr std::int64_t kPasteIntentMillis = 15000;

// Unix milliseconds until which a paste is expected; 0 when never noted.
std::uint64_t paste_intent_deadline();
void note_paste_intent(const Clock& clock = system_clock());
// Follows Control and Command; V while one is held notes the intent.
void track_paste_modifiers(bool is_release, Key key, const Clock& clock = system_clock());

}  // namespace pondrel::input
