#include "input/permissions.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.hpp"

namespace pondrel::input {
namespace {

const std::string kAxEnglish =
    "Permission notice: Pondrel is not allowed in macOS Accessibility. Allow the Pondrel app in System Settings so "
    "keyboard and mouse sharing can work correctly.";
const std::string kImEnglish =
    "Permission notice: Pondrel is not allowed in macOS Input Monitoring. Allow the Pondrel app in System Settings "
    "so this Mac can share its keyboard and mouse to other devices.";
const std::string kAxHans =
    "权限提示：macOS 辅助功能未允许 Pondrel，请在系统设置中允许 Pondrel 应用，否则无法接收或控制鼠标键盘。";
const std::string kImHant =
    "權限提示：macOS 輸入監控未允許 Pondrel，請在系統設定中允許 Pondrel App，否則本機鍵鼠無法共享到其他設備。";

TEST(PermissionNotices, MissingGrantsInTheUiLanguage) {
  struct Case {
    std::uint32_t language;
    InputCapturePermission p;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {2 /* Japanese */, {false, false}, {kAxEnglish, kImEnglish}},
      {0, {true, true}, {}},
      {3, {true, false}, {kImHant}},
      {1, {false, true}, {kAxHans}},
      {5 /* German */, {true, false}, {kImEnglish}},
      {99, {false, true}, {kAxEnglish}},
  };
  for (const auto& c : cases) EXPECT_EQ(permission_notices(c.language, c.p), c.expected) << c.language;
}

TEST(PermissionProbe, LogsEachReportAndEndsWhenTheChannelCloses) {
  testing::LogCapture logs;
  auto [tx, rx] = channel::make_channel<InputCapturePermission>(0);
  CancelSignal stop;
  std::thread probe(probe_input_permission, std::move(rx), std::cref(stop));
  tx.try_send({false, true});
  tx = {};  // the last sender goes: the probe drains and ends
  probe.join();
  EXPECT_TRUE(logs.contains(
      "WARN  pondrel::core] [core] macOS input status: MacEventTapPermissionRequired(InputCapturePermission { "
      "accessibility: false, input_monitoring: true })"))
      << logs.text();
}

TEST(PermissionProbe, EndsWhenTheCoreStops) {
  auto [tx, rx] = channel::make_channel<InputCapturePermission>(0);
  CancelSignal stop;
  std::thread probe(probe_input_permission, std::move(rx), std::cref(stop));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // asleep in its wait
  const auto fired = std::chrono::steady_clock::now();
  stop.fire();
  probe.join();  // on the stop alone: the sender is still there
  // Woken by the stop, not at the end of its wait.
  EXPECT_LT(std::chrono::steady_clock::now() - fired, std::chrono::seconds(1));
  // It let go of its channel as it ended, so later reports find nobody.
  EXPECT_EQ(tx.try_send({true, true}).status, channel::SendStatus::Closed);
}

}  // namespace
}  // namespace pondrel::input
