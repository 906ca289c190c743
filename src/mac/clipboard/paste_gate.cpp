#include "mac/clipboard/paste_gate.hpp"

#include <cstdint>

#include "input/paste_intent.hpp"

namespace pondrel::mac::clipboard {

bool has_paste_intent(platform::Pasteboard& pasteboard, const Clock& clock) {
  if (pasteboard.paste_location()) return true;
  const std::uint64_t until = input::paste_intent_deadline();
  const std::uint64_t now = unix_time_ms(clock);
  return until != 0 && now <= until;
}

std::optional<std::string> paste_location_path(platform::Pasteboard& pasteboard) {
  return pasteboard.paste_location();
}

}  // namespace pondrel::mac::clipboard
