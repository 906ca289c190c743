// The GUI's command files: which files are taken, in what order, what an
// unreadable one does, and what each command changes.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "config/layout_file.hpp"
#include "core/core_fixture.hpp"
#include "screen_layout/identity.hpp"
#include "support/log_capture.hpp"

namespace pondrel::core::testing {
namespace {

using namespace core_ipc;

class GuiCommands : public CoreFixture {
 protected:
  void SetUp() override { start(); }
  bool exists(const std::string& name) const { return fs::exists(inputs.paths.commands_dir / name); }
  std::vector<std::uint8_t> variant_index_only(std::uint32_t index) {
    std::vector<std::uint8_t> out;
    record::encode_into(out, index);
    return out;
  }
  const screen_layout::ScreenNode& local() const { return *screen_layout::find_local_node(state->layout.screens); }
  ::pondrel::testing::LogCapture log;
};

TEST_F(GuiCommands, FilesAreTakenInByteOrderOfTheirNamesAndOnlyWithTheExactExtension) {
  write_command("2-100.cmd", SetSharing{false});
  write_command("10-100.cmd", SetSharing{true});
  write_command("3-100.CMD", Shutdown{});
  write_command("4-100.cmd.part", Shutdown{});
  write_command("5-100", Shutdown{});
  ASSERT_TRUE(run_for(100ms));

  auto lines = log.lines();
  std::vector<std::string> requested;
  for (const auto& l : lines)
    if (l.find("sharing state requested") != std::string::npos) requested.push_back(l.substr(l.find("enabled=")));
  EXPECT_EQ(requested, (std::vector<std::string>{"enabled=true", "enabled=false"}));
  EXPECT_FALSE(state->sharing_enabled);
  EXPECT_FALSE(exists("2-100.cmd"));
  EXPECT_FALSE(exists("10-100.cmd"));
  EXPECT_TRUE(exists("3-100.CMD"));
  EXPECT_TRUE(exists("4-100.cmd.part"));
  EXPECT_TRUE(exists("5-100"));
}

TEST_F(GuiCommands, UnreadableFilesAreLoggedAndDeletedWhileTheOthersApply) {
  write_raw("1-garbage.cmd", {0xff, 0xff, 0xff, 0xff});
  write_raw("2-index-11.cmd", variant_index_only(11));
  write_raw("3-index-9.cmd", variant_index_only(9));
  write_raw("4-short.cmd", variant_index_only(0));  // heartbeat without its session id
  write_command("5-ok.cmd", SetSharing{true});
  ASSERT_TRUE(run_for(100ms));

  for (const char* name : {"1-garbage.cmd", "2-index-11.cmd", "4-short.cmd"})
    EXPECT_EQ(log.count(std::string("[core:ipc] ignored unreadable command ") +
                        (inputs.paths.commands_dir / name).string()),
              1u)
        << name;
  EXPECT_EQ(log.count("ignored unreadable command"), 3u);
  EXPECT_TRUE(state->sharing_enabled);
  EXPECT_TRUE(core_ipc::command_file_paths(inputs.paths.commands_dir).empty());
}

TEST_F(GuiCommands, ShutdownDropsTheLaterCommandsOfItsPassButDeletesTheirFiles) {
  write_command("1.cmd", Shutdown{});
  write_command("2.cmd", SetSharing{true});
  EXPECT_FALSE(run_for(100ms));
  EXPECT_EQ(log.count("[core:ipc] shutdown requested"), 1u);
  EXPECT_FALSE(state->sharing_enabled);
  EXPECT_FALSE(exists("2.cmd"));
}

TEST_F(GuiCommands, UpdateSettingsWritesTheRunningIdWhereTheStoredSettingsHaveNone) {
  config::AppConfig blank = state->config;
  blank.device_id = "  ";
  // Written as bytes: a save would keep the id stored at start.
  ASSERT_TRUE(write_file_atomic(inputs.paths.app_config, record::encode(blank)));
  write_command("1.cmd", UpdateSettings{"desk", ""});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(config::load_app_config(inputs.paths.app_config)->device_id, state->config.device_id);
}

TEST_F(GuiCommands, UpdateSettingsChangesOnlyNameAndPasswordOfTheStoredSettings) {
  // The GUI changed other settings after the core started.
  auto stored = config::load_app_config(inputs.paths.app_config).value_or(state->config);
  stored.language = config::UiLanguage::German;
  stored.gui_autostart = false;
  stored.device_name = "Renamed in the GUI";
  ASSERT_TRUE(config::save_app_config(inputs.paths.app_config, stored));

  write_command("1.cmd", UpdateSettings{"  Team Share \t", " secret "});
  ASSERT_TRUE(run_for(100ms));
  auto after = config::load_app_config(inputs.paths.app_config);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->share_name, "Team Share");
  EXPECT_EQ(after->password, " secret ");
  EXPECT_EQ(after->language, config::UiLanguage::German);
  EXPECT_FALSE(after->gui_autostart);
  EXPECT_EQ(after->device_name, "Renamed in the GUI");
  EXPECT_EQ(after->device_id, state->config.device_id);
  EXPECT_EQ(state->config.share_name, "Team Share");
  EXPECT_EQ(log.count("settings updated share_name_configured=true"), 1u);
  EXPECT_FALSE(log.contains("secret"));
  auto credentials = state->net->share_credentials->snapshot();
  EXPECT_EQ(credentials.share_name, "Team Share");
  EXPECT_EQ(credentials.password, std::optional<std::string>(" secret "));

  write_command("2.cmd", UpdateSettings{"   ", ""});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(config::load_app_config(inputs.paths.app_config)->share_name, "");
  EXPECT_EQ(log.count("settings updated share_name_configured=false"), 1u);
  EXPECT_EQ(state->net->share_credentials->snapshot().password, std::nullopt);
}

TEST_F(GuiCommands, ScreenshotTargetIsLocalRemoteOrUnavailable) {
  const SocketAddr peer_addr = SocketAddr::v4(10, 0, 0, 9, 19877);
  screen_layout::ScreenNode peer;
  peer.id = screen_layout::ScreenNodeId::peer(peer_addr);
  peer.device_id = "peer-dev";
  state->layout.screens.push_back(peer);

  struct Case {
    std::optional<std::string> device;
    std::optional<SocketAddr> target;
    std::string expected;
  };
  std::vector<std::uint64_t> local_requests;
  state->start_local_screenshot = [&](std::uint64_t request_id, clipboard_engine::ScreenshotRequester who) {
    EXPECT_EQ(who, clipboard_engine::ScreenshotRequester::Gui);
    local_requests.push_back(request_id);
  };
  const std::string self = state->config.device_id;
  const std::string local_line = "[core:ipc] local screenshot requested request=";
  std::vector<Case> cases;
  cases.push_back({std::nullopt, std::nullopt, local_line});
  cases.push_back({" ", std::nullopt, local_line});
  cases.push_back({self, peer_addr, local_line});
  cases.push_back({"peer-dev", std::nullopt,
                   "[core:ipc] remote screenshot requested target=10.0.0.9:19877 device=Some(\"peer-dev\") request="});
  cases.push_back({std::nullopt, SocketAddr::v4(10, 0, 0, 7, 19880),
                   "[core:ipc] remote screenshot requested target=10.0.0.7:19880 device=None request="});
  cases.push_back({"nobody", std::nullopt,
                   "[core:ipc] screenshot target unavailable device=Some(\"nobody\") addr=None"});
  for (const auto& c : cases) {
    log.clear();
    write_command("1.cmd", RequestScreenshot{c.device, c.target});
    ASSERT_TRUE(run_for(100ms));
    EXPECT_TRUE(log.contains(c.expected)) << c.expected << "\n" << log.text();
  }
  // The request id is the clock's milliseconds at the command.
  EXPECT_EQ(local_requests.size(), 3u);
  for (auto id : local_requests) EXPECT_GE(id, 1'700'000'000'000u);
  EXPECT_EQ(std::vector<std::string>(state->recent_events.lines().begin(), state->recent_events.lines().end()),
            std::vector<std::string>{"Screenshot target is unavailable"});
}

TEST_F(GuiCommands, LocalInputDeviceSharingIsStampedAndStoredOnlyWhenItChanges) {
  const std::string self = state->config.device_id;
  write_command("1.cmd", SetInputDeviceShared{self, "kbd-1", true});  // already shared
  ASSERT_TRUE(run_for(100ms));
  EXPECT_TRUE(state->input_sharing_stamps.contains("kbd-1"));
  EXPECT_FALSE(fs::exists(*inputs.paths.input_devices));

  write_command("2.cmd", SetInputDeviceShared{self, "kbd-1", false});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(config::load_unshared_input_devices(inputs.paths.input_devices),
            config::UnsharedInputDevices{"kbd-1"});

  write_command("3.cmd", SetInputDeviceShared{"another-machine", "mouse-2", false});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_FALSE(state->input_sharing_stamps.contains("mouse-2"));
  EXPECT_EQ(state->unshared_devices, config::UnsharedInputDevices{"kbd-1"});

  // Another program changed the stored set; a reload takes it.
  ASSERT_TRUE(config::save_unshared_input_devices(inputs.paths.input_devices, {"mouse-3"}));
  write_command("4.cmd", ReloadInputPreferences{});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->unshared_devices, config::UnsharedInputDevices{"mouse-3"});
}

TEST_F(GuiCommands, AppliedLayoutIsStampedFollowsTheSessionAndDrivesSharing) {
  write_command("1.cmd", GuiSessionHeartbeat{"gui"});
  ASSERT_TRUE(run_for(100ms));
  screen_layout::ScreenLayout from_gui = state->layout;
  from_gui.screens[0].enabled = true;
  from_gui.screens[0].online = false;
  from_gui.screens[0].x = 0;
  const std::uint64_t old_version = from_gui.version;
  write_command("2.cmd", ApplyLayout{from_gui});
  ASSERT_TRUE(run_for(100ms));

  EXPECT_TRUE(local().online);  // a GUI session is attached
  EXPECT_TRUE(state->sharing_enabled);
  EXPECT_GT(state->layout.version, old_version);
  EXPECT_EQ(config::load_screen_layout(inputs.paths.screen_layout), state->layout);
  EXPECT_EQ(state->shared_layout->snapshot(), state->layout);
}

}  // namespace
}  // namespace pondrel::core::testing
