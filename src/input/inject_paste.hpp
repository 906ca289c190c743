#pragma once
// A paste on this machine driven by a peer's keyboard or mouse: Control,
// Shift or Command with V, or a left click, noted as a paste intent so the
// clipboard serves deferred file data.
#include "common/clock.hpp"
#include "wire/message.hpp"

namespace pondrel::input {

class InjectedPasteTracker {
 public:
  // True when the message noted a paste intent.
  bool observe(const wire::Message& message, const Clock& clock = system_clock());

 private:
  bool modifier_held_ = false;
};

}  // namespace pondrel::input
