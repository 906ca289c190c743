#pragma once
// A paste on this machine driven by a peer's keyboard or mouse: Control,
// Shift or Command with V, or a left click, noted as a paste intent so the
// clipboard serves deferred file data.
#include "common/clock.hpp"
#include "input/paste_intent.hpp"
#include "wire/message.hpp"

namespace pondrel::input {

class InjectedPasteTracker {
 public:
  // True when the message is a paste, which is then noted in `intent`
  // (none notes nothing).
  bool observe(const wire::Message& message, PasteIntent* intent, const Clock& clock = system_clock());

 private:
  bool modifier_held_ = false;
};

}  // namespace pondrel::input
