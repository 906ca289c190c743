// The tick's input steps over a simulated desk: keyboards and mice listed
// again every 2 s, permission notices, and capture retried once the system
// grants Accessibility while sharing is on.
#include <gtest/gtest.h>

#include "core/core_fixture.hpp"
#include "core/stop.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace pondrel::core::testing {
namespace {

constexpr const char* kRetry = "[core] macOS input permission is now available; retrying Event Tap capture";

std::string hid_entry(const std::string& product, const std::string& location, int usage) {
  return "+-o IOHIDDevice  <class IOHIDDevice, id 0x1, registered, matched, active, busy 0 (0 ms), retain 9>\n"
         "  | {\n"
         "  |   \"PrimaryUsagePage\" = 1\n"
         "  |   \"Product\" = \"" + product + "\"\n"
         "  |   \"VendorID\" = 1133\n"
         "  |   \"ProductID\" = 49944\n"
         "  |   \"LocationID\" = " + location + "\n"
         "  |   \"Transport\" = \"USB\"\n"
         "  |   \"PrimaryUsage\" = " + std::to_string(usage) + "\n"
         "  | }\n"
         "  | \n";
}

class InputTick : public CoreFixture {
 protected:
  ::pondrel::testing::LogCapture log;
};

TEST_F(InputTick, DevicesAreListedAgainEveryTwoSeconds) {
  desk.write("ioreg.txt", hid_entry("Desk Keyboard", "0x14100000", 6));
  start();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& d : state->local_devices) out.push_back(d.name);
    return out;
  };
  auto before = names();
  ASSERT_NE(std::find(before.begin(), before.end(), "Desk Keyboard"), before.end());

  desk.write("ioreg.txt", hid_entry("Desk Keyboard", "0x14100000", 6) + hid_entry("Desk Mouse", "0x14200000", 2));
  run_for(1900ms);
  EXPECT_EQ(names(), before);
  run_for(100ms);
  auto after = names();
  EXPECT_NE(std::find(after.begin(), after.end(), "Desk Mouse"), after.end());
  run_for(300ms);
  ASSERT_TRUE(status());
  EXPECT_EQ(status()->machines[0].devices.size(), after.size());

  // The 2 s count from the last listing, not from the change.
  desk.write("ioreg.txt", hid_entry("Desk Keyboard", "0x14100000", 6));
  run_for(1600ms);
  EXPECT_EQ(names(), after);
  run_for(100ms);
  EXPECT_EQ(names(), before);
}

// As the running core has it: the listing and the status write on the work
// thread, their results taken up by later ticks.
TEST_F(InputTick, OffTheTickTheListingAndTheStatusStillComeThrough) {
  desk.write("ioreg.txt", hid_entry("Desk Keyboard", "0x14100000", 6));
  start();
  state->offload = std::make_unique<TickOffload>(
      local_device_lister(*state),
      [path = inputs.paths.status_file](const core_ipc::CoreStatus& st) {
        return core_ipc::write_core_status_file(path, st);
      });
  auto has_mouse = [&] {
    for (const auto& d : state->local_devices)
      if (d.name == "Desk Mouse") return true;
    return false;
  };
  desk.write("ioreg.txt", hid_entry("Desk Keyboard", "0x14100000", 6) + hid_entry("Desk Mouse", "0x14200000", 2));
  run_for(2000ms);
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return run_for(100ms) && has_mouse(); }));
  ASSERT_TRUE(::pondrel::testing::wait_until([&] {
    run_for(100ms);
    auto st = status();
    return st && st->machines[0].devices.size() == state->local_devices.size();
  }));

  state->offload->stop();
  std::filesystem::remove(inputs.paths.status_file);
  run_for(1000ms);
  EXPECT_FALSE(status()) << "a status write after the stop";
}

TEST_F(InputTick, CaptureIsRetriedOnlyWhileSharingAndOnceAccessibilityIsGranted) {
  desk.write("permissions.json", R"({"accessibility": false, "input_monitoring": false})");
  start();
  // The notices lead the status's recent events while a grant is missing.
  run_for(300ms);
  ASSERT_TRUE(status());
  ASSERT_FALSE(status()->recent_events.empty());
  EXPECT_EQ(status()->recent_events, state->permission_notices);

  write_command("1.cmd", core_ipc::SetSharing{true});
  run_for(100ms);
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return !state->capture->capture_thread_running.load(); }));
  run_for(5s);
  EXPECT_EQ(log.count(kRetry), 0u);

  desk.write("permissions.json", R"({"accessibility": true, "input_monitoring": true})");
  run_for(5s);
  EXPECT_EQ(log.count(std::string(kRetry) + " accessibility=true input_monitoring=true"), 1u);
  EXPECT_TRUE(state->capture->capture_thread_running.load());
  EXPECT_TRUE(state->permission_notices.empty());
}

// Nothing of capture outlives the core: its stop ends the tap's run loop
// and the watchdog and waits for both, while the desk is still this core's.
TEST_F(InputTick, TheStopEndsTheCaptureThreadAndItsWatchdog) {
  desk.write("permissions.json", R"({"accessibility": true, "input_monitoring": true})");
  start();
  write_command("1.cmd", core_ipc::SetSharing{true});
  run_for(100ms);
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return state->capture_thread->running() == 2; }));
  stop_core(*state);
  EXPECT_EQ(state->capture_thread->running(), 0);
}

TEST_F(InputTick, WithSharingOffCaptureIsNotRetried) {
  desk.write("permissions.json", R"({"accessibility": true})");
  start();
  run_for(11s);
  EXPECT_EQ(log.count(kRetry), 0u);
  EXPECT_FALSE(state->capture->capture_thread_running.load());
}

}  // namespace
}  // namespace pondrel::core::testing
