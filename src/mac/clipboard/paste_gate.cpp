#include "mac/clipboard/paste_gate.hpp"

#include <cstdint>

namespace pondrel::mac::clipboard {

bool has_paste_intent(platform::Pasteboard& pasteboard, const input::PasteIntent& intent, const Clock& clock) {
  if (pasteboard.paste_location()) return true;
  const std::uint64_t until = intent.deadline();
  const std::uint64_t now = unix_time_ms(clock);
  return until != 0 && now <= until;
}

std::optional<std::string> paste_location_path(platform::Pasteboard& pasteboard) {
  return pasteboard.paste_location();
}

}  // namespace pondrel::mac::clipboard
