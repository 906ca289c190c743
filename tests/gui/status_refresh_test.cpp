// The status refresh on a manual clock: status files written as the core
// writes them, read by the status thread's passes and applied on a manual
// UI loop to a recording window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_ipc/ipc_files.hpp"
#include "gui/home_fixture.hpp"
#include "gui/language.hpp"
#include "gui/layout_drag.hpp"
#include "gui/main_actions.hpp"
#include "gui/recording_view.hpp"
#include "gui/status_refresh.hpp"
#include "gui/status_thread.hpp"
#include "screen_layout/builders.hpp"
#include "support/log_capture.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using screen_layout::testing::local_at;
using screen_layout::testing::peer_at;

class StatusRefresh : public testing::HomeTest {
 protected:
  StatusRefresh() {
    deps_.view = &view_;
    deps_.state = &state_;
    deps_.tray = &tray_;
    deps_.loop = &loop_;
    deps_.core = &core_;
    deps_.local_ip = [] { return std::string("10.0.0.1"); };
    deps_.quit_event_loop = [this] { ++quits_; };
    actions_.view = &view_;
    actions_.state = &state_;
    actions_.tray = &tray_;
    actions_.loop = &loop_;
    actions_.core = &core_;
  }

  // The core writes its status now, stamped age_ms ago (negative: ahead).
  void core_writes(bool sharing, std::int64_t age_ms = 0) {
    core_ipc::CoreStatus s = status_template_;
    s.sequence = ++sequence_;
    s.sharing_enabled = sharing;
    s.updated_at_ms = static_cast<record::u128>(clock_.unix_millis() - age_ms);
    ASSERT_TRUE(core_ipc::write_core_status_file(core_ipc::core_status_path(), s));
  }
  // One pass of the status thread, applied on the UI loop 300 ms later.
  void pass() {
    clock_.advance(300ms);
    StatusReport report = passes_.pass();
    report.tray_actions.insert(report.tray_actions.end(), clicks_.begin(), clicks_.end());
    clicks_.clear();
    loop_.post([this, report] { refresh_status(deps_, report); });
    loop_.run_posted();
  }
  std::vector<bool> sharing_sent() const {
    std::vector<bool> out;
    for (const auto& c : sent_)
      if (auto* s = std::get_if<core_ipc::SetSharing>(&c)) out.push_back(s->enabled);
    return out;
  }
  std::string status_line() const { return view_.text(MainText::status_text_text); }
  bool local_tile_enabled() const {
    for (const ScreenTileRow& row : view_.machines)
      if (!row.remote) return row.enabled;
    return false;
  }

  ManualClock clock_;
  ManualUiLoop loop_{clock_};
  testing::RecordingView view_;
  SharedGuiState state_{new_gui_state(config::AppConfig{}, true)};
  TrayHandle tray_{[](const std::string&, const std::string&) {}};
  // What reached the core's folder but the status thread's heartbeats.
  std::vector<core_ipc::CoreCommand> sent_;
  bool fail_sends_ = false;
  CoreLine core_{[this](const core_ipc::CoreCommand& c) -> Result<std::filesystem::path> {
    if (std::holds_alternative<core_ipc::GuiSessionHeartbeat>(c)) return std::filesystem::path("beat.cmd");
    sent_.push_back(c);
    if (fail_sends_) return fail(ErrorKind::PermissionDenied, "denied");
    return std::filesystem::path("recorded.cmd");
  }};
  StatusPasses passes_{clock_, tray_, core_};
  StatusRefreshDeps deps_;
  MainActionDeps actions_;
  std::vector<TrayAction> clicks_;
  int quits_ = 0;
  std::uint64_t sequence_ = 0;
  core_ipc::CoreStatus status_template_ = [] {
    core_ipc::CoreStatus s;
    s.listen_port = 19877;
    s.connected_count = 1;
    s.layout.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
    s.layout.screens[1].online = true;
    return s;
  }();
};

TEST_F(StatusRefresh, StartUpToggleAcknowledgementAndTimeOut) {
  pondrel::testing::LogCapture log("info");
  pass();
  EXPECT_EQ(status_line(), "Core is not running");
  EXPECT_EQ(view_.text(MainText::layout_summary_text), "No layout data yet.");

  core_writes(true);
  pass();
  EXPECT_EQ(status_line(), "Running");
  EXPECT_TRUE(view_.flag(MainFlag::sharing_active));
  EXPECT_EQ(view_.text(MainText::share_input_text), "Stop Sharing");
  EXPECT_EQ(view_.text(MainText::local_address_text), "10.0.0.1:19877");
  EXPECT_TRUE(sharing_sent().empty()) << "the core already shares as the GUI wants";

  // The user switches sharing off; the core is slow to take it.
  toggle_sharing(actions_);
  EXPECT_EQ(sharing_sent(), std::vector<bool>{false});
  EXPECT_EQ(status_line(), "Stopped");
  for (int i = 0; i < 2; ++i) {
    core_writes(true);
    pass();
    EXPECT_EQ(status_line(), "Stopped") << "the pending value shows, not the core's";
    EXPECT_FALSE(local_tile_enabled());
  }
  core_writes(false);
  pass();
  EXPECT_FALSE(state_.lock()->requested_sharing_at) << "acknowledged";
  EXPECT_EQ(status_line(), "Stopped");
  EXPECT_EQ(view_.text(MainText::share_input_text), "Share Input");

  // On again; the core never takes it: pending for 3 s, then the time-out
  // line, then the next fresh status replays it once.
  toggle_sharing(actions_);
  const auto switched = clock_.now();
  while (clock_.now() - switched + 300ms < 3s) {
    core_writes(false);
    pass();
    EXPECT_EQ(status_line(), "Running");
  }
  EXPECT_EQ(log.count("core sharing ack timed out"), 0u);
  core_writes(false);
  pass();
  EXPECT_EQ(log.count("[gui:app] core sharing ack timed out: desired=true status=false seq="), 1u);
  EXPECT_EQ(sharing_sent(), (std::vector<bool>{false, true}));
  core_writes(false);
  pass();
  EXPECT_EQ(log.count("[gui:app] replaying desired sharing state after core/status mismatch: desired=true status=false"),
            1u);
  EXPECT_EQ(sharing_sent(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(status_line(), "Running");
  core_writes(false);
  pass();
  EXPECT_EQ(sharing_sent().size(), 3u) << "no second replay while it waits";
}

TEST_F(StatusRefresh, StaleAndFutureStampsShowStaleAndReplayNothing) {
  struct Case {
    std::int64_t age_ms;
    bool fresh;
  };
  const Case cases[] = {{0, true},       {2500, true},   {2501, false}, {60'000, false},
                        {-1000, true},   {-5000, true},  {-5001, false}, {-86'400'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age_ms);
    state_.lock()->status_fingerprint.reset();
    sent_.clear();
    // Age is measured at the refresh, one pass (300 ms) after the write.
    core_writes(false, c.age_ms - 300);
    pass();
    EXPECT_EQ(status_line() == "Core status is stale", !c.fresh);
    EXPECT_EQ(view_.flag(MainFlag::core_running), c.fresh) << "a fresh status shows the replayed sharing";
    EXPECT_EQ(sharing_sent().size(), c.fresh ? 1u : 0u);
    state_.lock()->requested_sharing_at.reset();
  }
}

TEST_F(StatusRefresh, IdenticalStatusesRewriteNothingButTheTransferFlagDoes) {
  status_template_.transfer = core_ipc::CoreTransferProgress{"photo.png", 512, 2048, true};
  core_writes(true);
  pass();
  EXPECT_EQ(view_.text(MainText::transfer_progress_text), "photo.png: 512 B/2.0 KB (25.0%)");
  EXPECT_TRUE(view_.flag(MainFlag::status_banner_visible));
  const int writes = view_.writes;
  // A new write of the same content (new sequence and stamp) changes
  // nothing visible.
  core_writes(true);
  pass();
  pass();
  EXPECT_EQ(view_.writes, writes);
  status_template_.transfer->in_progress = false;
  core_writes(true);
  pass();
  EXPECT_GT(view_.writes, writes);
  EXPECT_EQ(state_.lock()->status->transfer->in_progress, false);
}

TEST_F(StatusRefresh, AStatusThatGoesAwayEmptiesTheWindow) {
  status_template_.machines = {{"dev-local", "Here", true, {{"kb1", "Keyboard One", core_ipc::InputDeviceKind::Keyboard, true}}}};
  view_.set_flag(MainFlag::stored_sharing_enabled, true);
  core_writes(true);
  pass();
  EXPECT_EQ(view_.machines.size(), 2u);
  ASSERT_EQ(view_.devices.size(), 1u);
  EXPECT_EQ(view_.devices[0].kind_text, "Keyboard");
  EXPECT_TRUE(view_.flag(MainFlag::input_devices_enabled));
  EXPECT_EQ(view_.text(MainText::dpi_value_text), "1920x1080 DPI 1.00x");
  EXPECT_EQ(view_.string(MainString::machine_details_key), screen_layout::identity_key(status_template_.layout.screens[0]));
  std::filesystem::remove(core_ipc::core_status_path());
  pass();
  EXPECT_EQ(status_line(), "Core is not running");
  EXPECT_EQ(view_.text(MainText::core_details_text), "Core is not running...");
  EXPECT_EQ(view_.text(MainText::layout_summary_text), "No layout data yet.");
  EXPECT_TRUE(view_.machines.empty());
  EXPECT_TRUE(view_.devices.empty());
  EXPECT_FALSE(view_.flag(MainFlag::input_devices_enabled));
  EXPECT_FALSE(view_.flag(MainFlag::sharing_active));
}

TEST_F(StatusRefresh, TextsFollowTheSelectedLanguage) {
  struct Case {
    UiLanguage language;
    const char* running;
    const char* stale;
    const char* stop_sharing;
    const char* not_running;
    const char* connected;
    const char* recent_details;
  };
  const Case cases[] = {
      {UiLanguage::German, "Läuft", "Core-Status ist veraltet", "Freigabe stoppen", "pondrel-core läuft nicht",
       "1 verbunden", "Offline, 10.0.0.7:19877, 1920x1080"},
      {UiLanguage::Japanese, "実行中", "コア状態が古くなっています", "共有を停止",
       "pondrel-core が実行されていません", "1 接続", "オフライン, 10.0.0.7:19877, 1920x1080"},
  };
  status_template_.layout.deleted = {peer_at(7, 0, 1080)};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    view_.set_language_index(language_selector_index(c.language));
    std::filesystem::remove(core_ipc::core_status_path());
    pass();
    EXPECT_EQ(status_line(), c.not_running);
    core_writes(true);
    pass();
    EXPECT_EQ(status_line(), c.running);
    EXPECT_EQ(view_.text(MainText::share_input_text), c.stop_sharing);
    EXPECT_EQ(view_.text(MainText::connected_count_text), c.connected);
    ASSERT_EQ(view_.recent.size(), 1u);
    EXPECT_EQ(view_.recent[0].details_text, c.recent_details);
    core_writes(true, 4000);
    pass();
    EXPECT_EQ(status_line(), c.stale);
  }
}

TEST_F(StatusRefresh, ProblemNoticeLinesHintsAndHeight) {
  struct Case {
    std::vector<std::string> events;
    const char* text;
    double height;
    bool accessibility, firewall;
  };
  const std::string long_line = "failed to listen on tcp " + std::string(200, 'x');
  const Case cases[] = {
      {{"permission notice: grant Accessibility", "failed to listen on 0.0.0.0:19877"},
       "permission notice: grant Accessibility\nfailed to listen on 0.0.0.0:19877", 98, true, false},
      {{"peer firewall: failed to connect to 10.0.0.2"}, "", 92, false, false},
      {{"权限提示: 防火墙 blocks TCP port 19877"}, "权限提示: 防火墙 blocks TCP port 19877", 30 + 18 + 32, false, true},
      {{long_line}, long_line.c_str(), 3 * 18 + 32, false, false},
  };
  for (const Case& c : cases) {
    const ProblemNotice n = problem_notice(c.events);
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.visible, !std::string(c.text).empty());
    EXPECT_EQ(n.height, c.height);
    EXPECT_EQ(n.accessibility, c.accessibility);
    EXPECT_EQ(n.firewall, c.firewall);
    EXPECT_FALSE(n.input_monitoring);
  }
  std::vector<std::string> many(20, "failed to listen");
  EXPECT_EQ(problem_notice(many).height, 190);

  status_template_.recent_events = cases[0].events;
  core_writes(true);
  pass();
  EXPECT_TRUE(view_.flag(MainFlag::permission_notice_visible));
  EXPECT_TRUE(view_.flag(MainFlag::needs_accessibility));
  EXPECT_FALSE(view_.flag(MainFlag::needs_firewall));
  EXPECT_EQ(view_.length(MainLength::permission_notice_height), 98);
}

TEST_F(StatusRefresh, TrayClicksAndSecondInstanceCommands) {
  core_writes(true);
  ASSERT_TRUE(core_ipc::send_gui_command(core_ipc::ShowMainWindow{}));
  pass();
  EXPECT_EQ(view_.shown, 1);
  clicks_ = {TrayAction::Show};
  pass();
  EXPECT_EQ(view_.hidden, 1) << "Show on a shown window hides it to the tray";
  EXPECT_TRUE(state_.lock()->hidden_to_tray);
  clicks_ = {TrayAction::Show};
  pass();
  EXPECT_EQ(view_.shown, 2);
  fail_sends_ = true;
  clicks_ = {TrayAction::Quit, TrayAction::DoubleClick};
  pass();
  EXPECT_EQ(quits_, 1) << "a failed last command still quits";
  EXPECT_EQ(view_.shown, 3) << "actions after Quit in the same report still run";
  EXPECT_EQ(sharing_sent().back(), false);
}

TEST_F(StatusRefresh, ADragInProgressKeepsItsLayoutUntilTheGuardLapses) {
  pondrel::testing::LogCapture log("warn");
  core_writes(true);
  pass();
  {
    auto s = state_.lock();
    s->layout_drag_active = true;
    s->layout_drag_since = clock_.now();
    s->status->layout.screens[1].x = 5000;
  }
  const int writes = view_.writes;
  status_template_.layout.screens[1].x = 3840;
  core_writes(true);
  pass();
  EXPECT_EQ(view_.writes, writes) << "the window is left to the drag";
  EXPECT_EQ(state_.lock()->status->layout.screens[1].x, 5000);
  clock_.advance(2s);
  core_writes(true);
  pass();
  EXPECT_EQ(log.count("[gui:app] clearing stale drag guard so remote layout can refresh"), 1u);
  EXPECT_EQ(state_.lock()->status->layout.screens[1].x, 3840);
  EXPECT_GT(view_.writes, writes);
}

}  // namespace
}  // namespace pondrel::gui
