#include "mac/input/display_wake.hpp"

#include "common/log.hpp"
#include "platform/displays.hpp"
#include "platform/power.hpp"

namespace pondrel::mac::input {

namespace {

const log::Logger kDisplayWakeLog("pondrel::input::mac_input");

bool main_display_asleep() {
  auto displays = platform::active_displays();
  return !displays.empty() && displays.front().asleep;
}

}  // namespace

bool DisplayWake::wake_if_asleep(const Clock& clock) {
  if (!main_display_asleep()) return false;
  {
    std::lock_guard lock(mu_);
    auto now = clock.now();
    if (last_request_ && now - *last_request_ < kWakeThrottle) return false;
    last_request_ = now;
  }
  auto assertion = platform::declare_user_activity(kWakeAssertionName, platform::kUserActiveRemote);
  if (assertion.status != platform::kPowerOk) {
    kDisplayWakeLog.warn("[input:wake] IOPMAssertionDeclareUserActivity failed: {}", assertion.status);
    return true;
  }
  if (assertion.id != 0) (void)platform::release_assertion(assertion.id);
  kDisplayWakeLog.info("[input:wake] sent macOS native display wake request");
  return true;
}

}  // namespace pondrel::mac::input
