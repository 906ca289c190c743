#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/home_fixture.hpp"
#include "gui/status_thread.hpp"
#include "support/log_capture.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using testing::HomeTest;

class StatusThread : public HomeTest {
 protected:
  ManualClock clock;
  TrayHandle tray{[](const std::string&, const std::string&) {}};
  std::vector<core_ipc::CoreCommand> sent;
  std::function<void()> on_send;
  bool fail_sends = false;
  // Sends are recorded; the next ones fail while fail_sends is set.
  CoreLine core{[this](const core_ipc::CoreCommand& c) -> Result<std::filesystem::path> {
    sent.push_back(c);
    if (on_send) on_send();
    if (fail_sends) return fail(ErrorKind::PermissionDenied, "denied");
    return std::filesystem::path("recorded.cmd");
  }};
};

TEST_F(StatusThread, TheFirstHeartbeatGoesOutBeforeTheFirstStatusRead) {
  core_ipc::CoreStatus st;
  st.sequence = 3;
  // The status appears only as the heartbeat is written: a read before the
  // heartbeat would miss it.
  on_send = [&] { ASSERT_TRUE(core_ipc::write_core_status_file(core_ipc::core_status_path(), st)); };
  StatusPasses passes(clock, tray, core);
  auto report = passes.pass();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<core_ipc::GuiSessionHeartbeat>(sent[0]).session_id, passes.session_id());
  ASSERT_TRUE(report.status);
  EXPECT_EQ(report.status->sequence, 3u);
}

TEST_F(StatusThread, HeartbeatsAtMostOnceASecondAndAFailedOneWaitsASecond) {
  pondrel::testing::LogCapture log("warn");
  StatusPasses passes(clock, tray, core);
  fail_sends = true;
  passes.pass();
  EXPECT_EQ(log.count("[gui:app] failed to send GUI session heartbeat: denied"), 1u);
  fail_sends = false;
  for (int i = 0; i < 3; ++i) {
    clock.advance(300ms);
    passes.pass();
  }
  EXPECT_EQ(sent.size(), 1u) << "retried before a whole second";
  clock.advance(100ms);
  passes.pass();
  EXPECT_EQ(sent.size(), 2u);
  // The same session id for the life of the process.
  EXPECT_EQ(std::get<core_ipc::GuiSessionHeartbeat>(sent[0]), std::get<core_ipc::GuiSessionHeartbeat>(sent[1]));
}

TEST_F(StatusThread, SessionIdIsPidAndStartTime) {
  EXPECT_EQ(make_session_id(clock), std::to_string(::getpid()) + "-" + std::to_string(clock.unix_millis()));
}

TEST_F(StatusThread, ReportsCarryTrayActionsInArrivalOrderAndNoStatusWithoutAFile) {
  StatusPasses passes(clock, tray, core);
  tray.push(TrayAction::Show);
  tray.push(TrayAction::Quit);
  auto report = passes.pass();
  EXPECT_EQ(report.status, std::nullopt);
  EXPECT_EQ(report.tray_actions, (std::vector<TrayAction>{TrayAction::Show, TrayAction::Quit}));
  EXPECT_TRUE(passes.pass().tray_actions.empty());
  // A tray without an action queue gives none.
  TrayHandle bare;
  bare.push(TrayAction::Show);
  EXPECT_TRUE(bare.drain().empty());
}

TEST_F(StatusThread, LoopHandsReportsToTheUiThreadAndEndsWhenTheLoopDoes) {
  ManualUiLoop loop(clock);
  StatusPasses passes(clock, tray, core);
  int handled = 0;
  int slept = 0;
  core_ipc_loop(
      passes, loop, [&](StatusReport) { ++handled; },
      [&](std::chrono::milliseconds d) {
        EXPECT_EQ(d, 300ms);
        clock.advance(d);
        loop.run_posted();
        if (++slept == 4) loop.stop();
      });
  EXPECT_EQ(handled, 4);
  EXPECT_EQ(slept, 4);
  EXPECT_EQ(sent.size(), 2u);  // at 0 and at 1.2 s
}

}  // namespace
}  // namespace pondrel::gui
