#include "mac/clipboard/paste_gate.hpp"

#include <algorithm>
#include <cstdint>

namespace pondrel::mac::clipboard {

bool has_paste_intent(platform::Pasteboard& pasteboard, const input::PasteIntent& intent, const Clock& clock) {
  if (pasteboard.paste_location()) return true;
  const std::uint64_t until = intent.deadline();
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(clock.unix_millis(), 0));
  return until != 0 && now <= until;
}

std::optional<std::string> paste_location_path(platform::Pasteboard& pasteboard) {
  return pasteboard.paste_location();
}

}  // namespace pondrel::mac::clipboard
