// The main window's action handlers with a recording window, a manual loop
// and recorded commands; the real core's side is in handlers_core_test.
#include <gtest/gtest.h>

#include <fstream>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "config/peer_credentials.hpp"
#include "gui/home_fixture.hpp"
#include "gui/main_actions.hpp"
#include "gui/recording_view.hpp"
#include "gui/status_badge_cases.hpp"
#include "screen_layout/builders.hpp"
#include "support/log_capture.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;

class MainActions : public testing::HomeTest {
 protected:
  MainActions() {
    deps_.view = &view_;
    deps_.state = &state_;
    deps_.tray = &tray_;
    deps_.loop = &loop_;
    deps_.core = &core_;
    deps_.save_config = [this](const config::AppConfig& c) -> Result<void> {
      saved_configs_.push_back(c);
      return {};
    };
    deps_.open_url = [this](const std::string& u) { opened_.push_back(u); };
    deps_.save_settings = [this](SharedGuiState&, const std::string& n, const std::string& p) {
      settings_saved_.emplace_back(n, p);
    };
    deps_.peer_credentials_file = credentials_file_;
  }
  const core_ipc::ManualConnect* last_connect() const {
    return sent_.empty() ? nullptr : std::get_if<core_ipc::ManualConnect>(&sent_.back());
  }

  ManualClock clock_;
  ManualUiLoop loop_{clock_};
  testing::RecordingView view_;
  SharedGuiState state_{new_gui_state(config::AppConfig{}, false)};
  TrayHandle tray_{[](const std::string&, const std::string&) {}};
  MainActionDeps deps_;
  std::vector<core_ipc::CoreCommand> sent_;
  std::vector<config::AppConfig> saved_configs_;
  std::vector<std::string> opened_;
  std::vector<std::pair<std::string, std::string>> settings_saved_;
  bool fail_sends_ = false;
  CoreLine core_{[this](const core_ipc::CoreCommand& c) -> Result<std::filesystem::path> {
    sent_.push_back(c);
    if (fail_sends_) return fail(ErrorKind::PermissionDenied, "denied");
    return std::filesystem::path("recorded.cmd");
  }};
  std::filesystem::path credentials_file_ = app_data() / "peer_credentials.bin";
};

TEST(ManualAddress, ParsesAsTheRulesSay) {
  struct Case {
    const char* text;
    const char* connects_to;  // nullptr: invalid
  };
  const Case cases[] = {
      {"192.168.8.10", "192.168.8.10:19877"},
      {"  10.0.0.2:4000 ", "10.0.0.2:4000"},
      {"fe80::1", "[fe80::1]:19877"},
      {"[fe80::1]", "[fe80::1]:19877"},
      {"[fe80::1]:19877", "[fe80::1]:19877"},
      {"::1", "[::1]:19877"},
      {"::ffff:1.2.3.4", nullptr},
      {"host.local", nullptr},
      {"10.0.0.2:99999", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto addr = parse_manual_address(c.text);
    if (c.connects_to == nullptr) {
      EXPECT_FALSE(addr);
    } else {
      ASSERT_TRUE(addr);
      EXPECT_EQ(addr->to_string(), c.connects_to);
    }
  }
}

TEST_F(MainActions, ManualConnectStatusLinesAndRememberedText) {
  on_manual_connect(deps_, "   ");
  EXPECT_EQ(view_.text(MainText::status_text_text), "Enter a peer IP address");
  on_manual_connect(deps_, " host.local ");
  EXPECT_EQ(view_.text(MainText::status_text_text), "Invalid address: host.local");
  EXPECT_TRUE(sent_.empty());
  on_manual_connect(deps_, " 10.0.0.2:4000 ");
  ASSERT_NE(last_connect(), nullptr);
  EXPECT_EQ(view_.text(MainText::status_text_text), "Connecting to 10.0.0.2:4000");
  EXPECT_TRUE(view_.flag(MainFlag::core_running));
  EXPECT_EQ(state_.lock()->config.device_name, " 10.0.0.2:4000 ");
  fail_sends_ = true;
  on_manual_connect(deps_, "fe80::1");
  EXPECT_EQ(view_.text(MainText::status_text_text), "Failed to connect: denied");
  EXPECT_FALSE(view_.flag(MainFlag::core_running));
  EXPECT_EQ(state_.lock()->config.device_name, " 10.0.0.2:4000 ") << "a failed send remembers nothing";
}

TEST_F(MainActions, StoredCredentialGoesWithItsExactAddressOnly) {
  config::PeerCredential stored{SocketAddr::v4(10, 0, 0, 2, 19877), std::string("dev-2"), "m2", "desk", "pw"};
  ASSERT_TRUE(create_private_dirs(credentials_file_.parent_path()));
  ASSERT_TRUE(write_file_atomic(credentials_file_, record::encode(std::vector{stored})));
  on_manual_connect(deps_, "10.0.0.2");
  ASSERT_NE(last_connect(), nullptr);
  EXPECT_EQ(last_connect()->credential, stored);
  on_manual_connect(deps_, "10.0.0.2:19878");
  EXPECT_FALSE(last_connect()->credential);
  EXPECT_EQ(config::load_peer_credentials(credentials_file_), std::vector{stored}) << "written back as read";
}

TEST_F(MainActions, AnUnreadableCredentialsFileIsNotWrittenOver) {
  ASSERT_TRUE(create_private_dirs(credentials_file_.parent_path()));
  const std::string junk = "\xff\xff\xff\x0f not a credential list";
  { std::ofstream(credentials_file_, std::ios::binary) << junk; }
  on_manual_connect(deps_, "10.0.0.2");
  ASSERT_NE(last_connect(), nullptr);
  EXPECT_FALSE(last_connect()->credential);
  EXPECT_EQ(view_.text(MainText::status_text_text), "Connecting to 10.0.0.2:19877");
  EXPECT_EQ(testing::read_text(credentials_file_), junk);
}

TEST_F(MainActions, SharingSwitchShowsTheNewStateEvenWhenTheCommandFails) {
  state_.lock()->status = core_ipc::CoreStatus{};
  state_.lock()->status->layout.screens = {screen_layout::testing::local_at(0, 0)};
  pondrel::testing::LogCapture log("warn");
  fail_sends_ = true;
  toggle_sharing(deps_);
  EXPECT_TRUE(view_.flag(MainFlag::sharing_active));
  EXPECT_EQ(view_.text(MainText::share_input_text), "Stop Sharing");
  EXPECT_EQ(view_.text(MainText::status_text_text), "Failed to change sharing: denied");
  EXPECT_EQ(log.count("[gui:app] failed to send sharing command: denied"), 1u);
  auto s = state_.lock();
  EXPECT_TRUE(s->sharing_enabled && s->requested_sharing && s->requested_sharing_at);
  EXPECT_TRUE(s->status->sharing_enabled);
  EXPECT_TRUE(s->status->layout.screens[0].enabled);
}

// The badge last fitted to "Running" (91 px) must grow with a longer
// message, up to its 180 px, or the message shows as "Invalid …".
TEST_F(MainActions, EveryStatusMessageRefitsTheBadge) {
  const testing::StatusMessageCase cases[] = {
      {"a host name to connect to", [&] { on_manual_connect(deps_, "studio-mac.local"); },
       "Invalid address: studio-mac.local", 180},
      {"nothing to connect to", [&] { on_manual_connect(deps_, " "); }, "Enter a peer IP address", 180},
      {"a connect command that can't be written",
       [&] {
         fail_sends_ = true;
         on_manual_connect(deps_, "10.0.0.2");
       },
       "Failed to connect: denied", 180},
      {"a sharing command that can't be written",
       [&] {
         fail_sends_ = true;
         set_sharing(deps_, false);
       },
       "Failed to change sharing: denied", 180},
      {"an autostart change refused",
       [&] {
         deps_.sync_autostart = [](bool) -> Result<void> { return fail(ErrorKind::Other, "no"); };
         deps_.autostart_enabled = [] { return false; };
         set_gui_autostart(deps_, true);
       },
       "Failed to update autostart: no", 180},
  };
  testing::expect_badge_follows_the_message(view_, cases);
}

TEST_F(MainActions, ThreeEditsAHundredMillisecondsApartSaveOnce) {
  settings_edited(deps_, "d", "");
  loop_.advance(100ms);
  settings_edited(deps_, "de", "");
  loop_.advance(100ms);
  settings_edited(deps_, "desk", "pw");
  loop_.advance(349ms);
  EXPECT_TRUE(settings_saved_.empty());
  loop_.advance(1ms);
  EXPECT_EQ(settings_saved_, (std::vector<std::pair<std::string, std::string>>{{"desk", "pw"}}));
  settings_save_requested(deps_, "desk", "pw2");
  EXPECT_EQ(settings_saved_.size(), 2u) << "a save is at once";
  deps_.loop = nullptr;
  settings_edited(deps_, "lost", "");
  EXPECT_EQ(settings_saved_.size(), 2u);
}

TEST_F(MainActions, InputDevicesScreenshotsAndQuit) {
  core_ipc::CoreStatus status;
  status.layout.screens = {screen_layout::testing::local_at(0, 0), screen_layout::testing::peer_at(2, 1920, 0)};
  status.machines = {{"dev-2", "Peer 2", true, {{"kb", "Keyboard", core_ipc::InputDeviceKind::Keyboard, true}}}};
  state_.lock()->status = status;

  toggle_input_device_sharing(deps_, "dev-2", "kb", false);
  EXPECT_TRUE(sent_.empty()) << "hidden while stored sharing is off";
  view_.set_flag(MainFlag::stored_sharing_enabled, true);
  toggle_input_device_sharing(deps_, "dev-2", "kb", false);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(std::get<core_ipc::SetInputDeviceShared>(sent_[0]), (core_ipc::SetInputDeviceShared{"dev-2", "kb", false}));
  EXPECT_FALSE(state_.lock()->status->machines[0].devices[0].shared);

  pondrel::testing::LogCapture log("warn");
  request_screenshot(deps_, "no-such-key");
  EXPECT_EQ(sent_.size(), 1u);
  EXPECT_EQ(log.count("[gui:app] screenshot target not found key=no-such-key"), 1u);
  request_screenshot(deps_, screen_layout::identity_key(status.layout.screens[1]));
  EXPECT_EQ(std::get<core_ipc::RequestScreenshot>(sent_.back()),
            (core_ipc::RequestScreenshot{std::string("dev-2"), screen_layout::testing::ip4(2)}));
  request_screenshot(deps_, screen_layout::identity_key(status.layout.screens[0]));
  EXPECT_EQ(std::get<core_ipc::RequestScreenshot>(sent_.back()),
            (core_ipc::RequestScreenshot{std::string("dev-local"), std::nullopt}));

  int removed = 0, quit = 0;
  deps_.remove_tray_item = [&] { ++removed; };
  deps_.quit_event_loop = [&] { ++quit; };
  deps_.view = nullptr;
  fail_sends_ = true;
  quit_app(deps_);
  EXPECT_EQ(std::get<core_ipc::SetSharing>(sent_.back()).enabled, false);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(quit, 1) << "quits with the window gone and the command failed";
}

TEST_F(MainActions, AutostartFailureRestoresTheCheckBox) {
  deps_.sync_autostart = [](bool) -> Result<void> { return fail(ErrorKind::Other, "launchctl said no"); };
  deps_.autostart_enabled = [] { return false; };
  set_gui_autostart(deps_, true);
  EXPECT_FALSE(view_.flag(MainFlag::run_at_login));
  EXPECT_EQ(view_.text(MainText::status_text_text), "Failed to update autostart: launchctl said no");
  EXPECT_TRUE(saved_configs_.empty());
  deps_.sync_autostart = [](bool) -> Result<void> { return {}; };
  set_gui_autostart(deps_, false);
  ASSERT_EQ(saved_configs_.size(), 1u);
  EXPECT_FALSE(saved_configs_[0].gui_autostart);
}

TEST_F(MainActions, OnlyHttpsMailtoAndTheFixedPanesReachTheOpener) {
  struct Case {
    const char* link;
    LinkSource source;
    bool opened;
  };
  const Case cases[] = {
      {"https://pondrel.app/notes", LinkSource::Outside, true},
      {"  https://pondrel.app  ", LinkSource::Outside, true},
      {"http://pondrel.app", LinkSource::Outside, false},
      {"file:///etc/passwd", LinkSource::Outside, false},
      {"x-apple.systempreferences:com.apple.preference.security?Firewall", LinkSource::Outside, false},
      {"/Applications/Calculator.app", LinkSource::Outside, false},
      {"mailto:hello@pondrel.app", LinkSource::Outside, false},
      {"mailto:hello@pondrel.app", LinkSource::AboutContact, true},
      {"javascript:alert(1)", LinkSource::AboutContact, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    pondrel::testing::LogCapture log("warn");
    opened_.clear();
    open_checked_link(deps_, c.link, c.source);
    EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u);
    EXPECT_EQ(log.count("[gui:app] refused to open a link"), c.opened ? 0u : 1u);
  }
  opened_.clear();
  MainWindowCallbacks callbacks;
  bind_main_actions(deps_, callbacks);
  callbacks.open_accessibility_settings();
  callbacks.open_input_monitoring_settings();
  callbacks.open_firewall_settings();
  callbacks.open_website();
  open_about_link(deps_, AboutLink::Email);
  open_about_link(deps_, AboutLink::Toolkit);
  EXPECT_EQ(opened_, (std::vector<std::string>{std::string(kAccessibilityPane), std::string(kInputMonitoringPane),
                                                std::string(kFirewallPane), std::string(kMakerWebsite),
                                                "mailto:hello@pondrel.app", "https://www.qt.io"}));
}

}  // namespace
}  // namespace pondrel::gui
