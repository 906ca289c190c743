// The GUI's last word to the core: whichever way it quits, SetSharing(false)
// is the last command written, though the status thread goes on passing
// (and would beat) until the UI loop has stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/core_line.hpp"
#include "gui/home_fixture.hpp"
#include "gui/main_actions.hpp"
#include "gui/recording_view.hpp"
#include "gui/status_refresh.hpp"
#include "gui/status_thread.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core_ipc::CoreCommand;

bool is_heartbeat(const CoreCommand& c) { return std::holds_alternative<core_ipc::GuiSessionHeartbeat>(c); }
const CoreCommand kSharingOff = core_ipc::SetSharing{false};

// Every command written through a line, in order.
CoreLine::Write recorded_in(std::vector<CoreCommand>& written) {
  return [&written](const CoreCommand& c) -> Result<fs::path> {
    written.push_back(c);
    return fs::path("recorded.cmd");
  };
}

class LastWord : public testing::HomeTest {
 protected:
  StatusRefreshDeps refresh_deps(UiLoop& loop, CoreLine& line, int& quits) {
    StatusRefreshDeps deps;
    deps.view = &view_;
    deps.state = &state_;
    deps.tray = &tray_;
    deps.loop = &loop;
    deps.core = &line;
    deps.local_ip = [] { return std::string("10.0.0.1"); };
    deps.quit_event_loop = [&quits] { ++quits; };
    return deps;
  }
  MainActionDeps action_deps(UiLoop& loop, CoreLine& line, int& quits) {
    MainActionDeps deps;
    deps.view = &view_;
    deps.state = &state_;
    deps.tray = &tray_;
    deps.loop = &loop;
    deps.core = &line;
    deps.quit_event_loop = [&quits] { ++quits; };
    return deps;
  }
  // The core's status once the quit's word is applied: sharing off, while
  // the GUI's own record still wants it on (a report now would replay it).
  void core_shares_no_more() {
    core_ipc::CoreStatus s;
    s.updated_at_ms = static_cast<record::u128>(clock_.unix_millis());
    s.sharing_enabled = false;
    ASSERT_TRUE(core_ipc::write_core_status_file(core_ipc::core_status_path(), s));
  }

  ManualClock clock_;
  testing::RecordingView view_;
  SharedGuiState state_{new_gui_state(config::AppConfig{}, true)};
  TrayHandle tray_{[](const std::string&, const std::string&) {}};
};

// The status thread's passes 300 ms apart, each report handled on the UI
// loop; the user quits at the third pass, the GUI's exit work follows and
// the loop stops six passes (1.8 s, room for heartbeats) after the quit, as
// the status thread learns only then that the GUI has ended.
TEST_F(LastWord, EveryWayOfQuittingEndsOnSharingOffWhileTheStatusThreadPassesOn) {
  enum class Quit { Tray, MainWindow, LoopEndedOtherwise };
  struct Way {
    const char* what;
    Quit quit;
  };
  const Way ways[] = {
      {"the tray's Quit", Quit::Tray},
      {"the main window's (and its close dialog's) Quit", Quit::MainWindow},
      {"a loop that ended without a quit of its own", Quit::LoopEndedOtherwise},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::vector<CoreCommand> written;
    CoreLine line(recorded_in(written));
    ManualUiLoop loop(clock_);
    int quits = 0;
    const StatusRefreshDeps refresh = refresh_deps(loop, line, quits);
    const MainActionDeps actions = action_deps(loop, line, quits);
    StatusPasses passes(clock_, tray_, line);
    int pass = 0, since_quit = 0;
    core_ipc_loop(
        passes, loop, [&](StatusReport report) { refresh_status(refresh, std::move(report)); },
        [&](std::chrono::milliseconds period) {
          clock_.advance(period);
          if (++pass == 3) {
            core_shares_no_more();
            switch (way.quit) {
              case Quit::Tray:
                tray_.push(TrayAction::Quit);
                break;
              case Quit::MainWindow:
                loop.post([&] { quit_app(actions); });
                break;
              case Quit::LoopEndedOtherwise:
                ++quits;
                break;
            }
          }
          loop.run_posted();
          if (quits > 0 && since_quit++ == 0) (void)line.close_with(kSharingOff);  // the exit work
          if (since_quit == 6) loop.stop();
        });
    ASSERT_EQ(quits, 1);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(is_heartbeat(written.front()));
    EXPECT_EQ(written.back(), kSharingOff);
    EXPECT_EQ(std::count(written.begin(), written.end(), kSharingOff), 1) << "said once";
    const auto sent = line.send(core_ipc::GuiSessionHeartbeat{passes.session_id()});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, ErrorKind::NotConnected);
    EXPECT_EQ(written.back(), kSharingOff);
    std::filesystem::remove(core_ipc::core_status_path());
  }
}

// The status thread is in the middle of writing a heartbeat when the user
// quits on the UI thread: the quit's word waits for it and comes after.
TEST_F(LastWord, AHeartbeatBeingWrittenAsTheQuitComesGoesBeforeTheWord) {
  std::promise<void> writing, go_on;
  std::shared_future<void> may_go_on = go_on.get_future().share();
  bool held_one = false;
  std::vector<CoreCommand> landed;
  CoreLine line([&](const CoreCommand& c) -> Result<fs::path> {
    if (is_heartbeat(c) && !held_one) {
      held_one = true;
      writing.set_value();
      may_go_on.wait();
    }
    landed.push_back(c);  // when its rename would land
    return fs::path("recorded.cmd");
  });
  ManualUiLoop loop(clock_);
  int quits = 0;
  const MainActionDeps actions = action_deps(loop, line, quits);
  StatusPasses passes(clock_, tray_, line);

  std::thread status_thread([&] { passes.pass(); });
  writing.get_future().wait();
  std::promise<void> quitting;
  std::thread ui_thread([&] {
    quitting.set_value();
    quit_app(actions);
  });
  quitting.get_future().wait();
  go_on.set_value();
  status_thread.join();
  ui_thread.join();
  ASSERT_EQ(landed.size(), 2u);
  EXPECT_TRUE(is_heartbeat(landed[0]));
  EXPECT_EQ(landed[1], kSharingOff);

  clock_.advance(2s);
  passes.pass();
  EXPECT_EQ(landed.size(), 2u) << "a beat after the word";
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace pondrel::gui
