// Start-up: settings with a lasting device id, state files it can't use set
// aside rather than written over, temporary files of killed writers
// removed, the layout made ready for the run, the UI language of a machine
// without settings.
#include <gtest/gtest.h>

#include <fstream>

#include "common/text.hpp"
#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "config/layout_file.hpp"
#include "config/peer_credentials.hpp"
#include "config/ui_language.hpp"
#include "core/core_fixture.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "support/log_capture.hpp"
#include "support/ordinary_user.hpp"
#include "support/state_in_use.hpp"

namespace pondrel::core::testing {
namespace {

using config::UiLanguage;
using pondrel::testing::cut_short;
using pondrel::testing::layout_in_use;
using pondrel::testing::LogCapture;
using pondrel::testing::settings_in_use;
using screen_layout::ScreenNodeId;

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UiLanguage, FirstPreferredLanguageChoosesTheTexts) {
  struct Case {
    std::vector<std::string> preferred;
    UiLanguage expected;
  };
  const Case cases[] = {
      {{"zh-Hant-TW", "en-US"}, UiLanguage::TraditionalChinese},
      {{"zh-HK"}, UiLanguage::TraditionalChinese},
      {{"ZH-MO"}, UiLanguage::TraditionalChinese},
      {{"zh-Hans-CN"}, UiLanguage::SimplifiedChinese},
      {{"zh"}, UiLanguage::SimplifiedChinese},
      {{"ja-JP"}, UiLanguage::Japanese},
      {{"fr-CA"}, UiLanguage::French},
      {{"de"}, UiLanguage::German},
      {{"pt-BR", "de-DE"}, UiLanguage::English},
      {{}, UiLanguage::English},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config::ui_language_from_preferred(c.preferred), c.expected)
        << (c.preferred.empty() ? "(none)" : c.preferred.front());
}

class StartUp : public CoreFixture {};

TEST_F(StartUp, WithoutSettingsTheNewDeviceIdIsWrittenAndKept) {
  system_language = UiLanguage::TraditionalChinese;
  std::string first = load_start_settings(inputs, clock).device_id;
  auto stored = config::load_app_config(inputs.paths.app_config);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->device_id, first);
  EXPECT_EQ(stored->language, UiLanguage::TraditionalChinese);
  EXPECT_EQ(first.size(), 36u);

  SeededRandom other(99);
  inputs.random = &other;
  EXPECT_EQ(load_start_settings(inputs, clock).device_id, first);
}

TEST_F(StartUp, AnIdTheGuiStoredWhileTheCoreStartedIsTheOneItTakes) {
  // The system language is asked for between the read that found no
  // settings and the save of the new id: the moment a GUI saving its own
  // first settings would slip in.
  inputs.system_language = [this] {
    config::AppConfig gui;
    gui.device_id = "id-the-gui-stored";
    gui.share_name = "studio";
    EXPECT_TRUE(config::save_app_config(inputs.paths.app_config, gui));
    return UiLanguage::English;
  };
  EXPECT_EQ(load_start_settings(inputs, clock).device_id, "id-the-gui-stored");
  EXPECT_EQ(config::load_app_config(inputs.paths.app_config)->device_id, "id-the-gui-stored");
}

TEST_F(StartUp, BlankDeviceIdIsReplacedAndWrittenWhileAGoodOneIsLeftAlone) {
  config::AppConfig blank;
  blank.device_id = "   ";
  blank.device_name = "kept by the GUI";
  ASSERT_TRUE(config::save_app_config(inputs.paths.app_config, blank));
  std::string made = load_start_settings(inputs, clock).device_id;
  EXPECT_FALSE(is_blank(made));
  auto stored = config::load_app_config(inputs.paths.app_config);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->device_id, made);
  EXPECT_EQ(stored->device_name, "kept by the GUI");

  // A settings file with an id is not rewritten at start.
  auto before = fs::last_write_time(inputs.paths.app_config);
  fs::last_write_time(inputs.paths.app_config, before - 1h);
  auto aged = fs::last_write_time(inputs.paths.app_config);
  EXPECT_EQ(load_start_settings(inputs, clock).device_id, made);
  EXPECT_EQ(fs::last_write_time(inputs.paths.app_config), aged);
}

TEST_F(StartUp, UnusableStateFilesAreMovedAsideWithOneWarningEachAndNeverWrittenOver) {
  const std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> damaged = {
      {inputs.paths.app_config, cut_short(settings_in_use())},
      {*inputs.paths.screen_layout, cut_short(layout_in_use())},
      {*inputs.paths.input_devices, cut_short(record::encode(config::UnsharedInputDevices{"kbd-1", "kbd-2"}))},
      {inputs.paths.peer_credentials, cut_short(record::encode(std::vector<config::PeerCredential>(1)))},
  };
  for (const auto& [path, bytes] : damaged) ASSERT_TRUE(write_file_atomic(path, bytes));

  LogCapture log("warn");
  CoreState& s = start();
  EXPECT_EQ(s.config.share_name, "");
  EXPECT_EQ(s.config.device_id.size(), 36u);
  EXPECT_TRUE(s.unshared_devices.empty());
  EXPECT_EQ(s.layout.screens.size(), 1u);
  const std::string aside = ".unreadable-" + std::to_string(clock.unix_millis());
  for (const auto& [path, bytes] : damaged) {
    SCOPED_TRACE(path.filename().string());
    if (path == inputs.paths.peer_credentials) {
      // The GUI's file: the core only says it can't use it.
      EXPECT_EQ(bytes_of(path), bytes);
      EXPECT_EQ(log.count("[config] unusable file left as it is; its contents are not used path=" + path.string()),
                1u);
      continue;
    }
    EXPECT_EQ(bytes_of(path.string() + aside), bytes);
    EXPECT_EQ(log.count("[config] unusable state file moved aside; defaults in use path=" + path.string() +
                        " moved_to=" + path.string() + aside),
              1u);
  }
  EXPECT_EQ(log.lines().size(), 4u) << log.text();
  // With the damaged file out of the way the new id is kept as for a
  // machine without settings.
  EXPECT_EQ(config::load_app_config(inputs.paths.app_config)->device_id, s.config.device_id);

  log.clear();
  SeededRandom other(99);
  inputs.random = &other;
  EXPECT_EQ(load_start_settings(inputs, clock).device_id, s.config.device_id);
  EXPECT_EQ(log.text(), "");
}

TEST_F(StartUp, ForAnOrdinaryUserAFileThatCantBeMovedAsideStaysUntouchedAllRun) {
  const fs::path app = inputs.paths.app_config.parent_path();
  pondrel::testing::give_to_ordinary_user(dir);
  EXPECT_TRUE(pondrel::testing::as_ordinary_user([&] {
    const auto settings = cut_short(settings_in_use());
    const auto layout = cut_short(layout_in_use());
    ASSERT_TRUE(write_file_atomic(inputs.paths.app_config, settings));
    ASSERT_TRUE(write_file_atomic(*inputs.paths.screen_layout, layout));
    ASSERT_TRUE(create_private_dirs(inputs.paths.commands_dir));
    fs::permissions(app, fs::perms::owner_read | fs::perms::owner_exec);

    LogCapture log("warn");
    CoreState& s = start();
    EXPECT_EQ(log.count("[config] unusable state file kept in place and not saved over; defaults in use"), 2u)
        << log.text();
    EXPECT_EQ(s.config.device_id.size(), 36u);

    // Saves later in the run are refused as well.
    write_command("1.cmd", core_ipc::UpdateSettings{"new", "pw"});
    write_command("2.cmd", core_ipc::ApplyLayout{s.layout});
    ASSERT_TRUE(run_for(100ms));
    EXPECT_EQ(log.count("[core:ipc] failed to save app settings: not saving over unusable"), 1u) << log.text();
    EXPECT_EQ(log.count("[core:ipc] failed to save screen layout: not saving over unusable"), 1u) << log.text();
    EXPECT_EQ(bytes_of(inputs.paths.app_config), settings);
    EXPECT_EQ(bytes_of(*inputs.paths.screen_layout), layout);
    fs::permissions(app, fs::perms::owner_all);
  }));
}

TEST_F(StartUp, TemporaryFilesOfWritersThatAreGoneAreRemoved) {
  const std::int64_t now = clock.unix_millis();
  const fs::path app = inputs.paths.app_config.parent_path();
  const fs::path ipc = inputs.paths.status_file.parent_path();
  // pid 111 has ended; pid 222 runs since before its files were made; pid
  // 333 was taken by a process that started after its file.
  inputs.process_lookup = [now](long pid) {
    if (pid == 222) return ProcessSeen{true, now - 60'000};
    if (pid == 333) return ProcessSeen{true, now};
    return ProcessSeen{};
  };
  const std::string stale = "tmp-111-" + std::to_string(now - 5000);
  const std::vector<fs::path> gone = {
      app / stale, ipc / stale, inputs.paths.commands_dir / stale,
      inputs.paths.gui_commands_dir / ("17-111." + stale),
      app / ("tmp-333-" + std::to_string(now - 60'000)),
  };
  const std::vector<fs::path> kept = {
      app / ("tmp-222-" + std::to_string(now - 1000)),
      inputs.paths.gui_commands_dir / ("17-222.tmp-222-" + std::to_string(now - 1000)),
      app / "tmp-111",  // not a temporary file's name
      inputs.paths.clipboard_cache / stale,  // not a folder of whole-file writes
  };
  for (const auto& path : gone) ASSERT_TRUE(write_file_atomic(path, std::vector<std::uint8_t>{1}));
  for (const auto& path : kept) ASSERT_TRUE(write_file_atomic(path, std::vector<std::uint8_t>{1}));

  LogCapture log("info");
  start();
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(log.count("[core] removed temporary files of interrupted writes count=5"), 1u) << log.text();
}

TEST_F(StartUp, WithoutALayoutOneLocalScreenNamedAfterTheMachineNeitherOnlineNorShared) {
  CoreState& s = start();
  ASSERT_EQ(s.layout.screens.size(), 1u);
  const auto& local = s.layout.screens[0];
  EXPECT_TRUE(local.id.is_local());
  EXPECT_EQ(s.layout.version, 1u);
  EXPECT_EQ(local.label, "Studio Mac");
  EXPECT_EQ(local.device_id, s.config.device_id);
  EXPECT_EQ(local.width, 2560u);
  EXPECT_EQ(local.height, 1440u);
  EXPECT_FALSE(local.online);
  EXPECT_FALSE(local.enabled);
  EXPECT_FALSE(s.sharing_enabled);
  EXPECT_TRUE(s.core_running->load());
  EXPECT_EQ(s.shared_layout->snapshot(), s.layout);
  EXPECT_EQ(config::load_screen_layout(inputs.paths.screen_layout), s.layout);
  EXPECT_EQ(s.net->listen_port.load(), 0);
  EXPECT_EQ(s.net->configured_port, 19877);
  EXPECT_EQ(s.net->origin_seq.load(), static_cast<std::uint64_t>(clock.unix_millis()) * 65536 + 1);
}

TEST_F(StartUp, StoredLayoutKeepsTheFirstLocalScreenAndTakesPeersOffline) {
  screen_layout::ScreenLayout stored;
  stored.version = 40;
  screen_layout::ScreenNode first;
  first.id = ScreenNodeId::local();
  first.label = "Old name";
  first.width = 0;
  first.height = 0;
  first.scale_milli = 2000;
  first.geometry_version = 5;
  first.online = true;
  first.enabled = true;
  screen_layout::ScreenNode second = first;
  second.label = "Second local";
  screen_layout::ScreenNode peer;
  peer.id = ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 2, 19877));
  peer.device_id = "peer-device";
  peer.label = "Peer";
  peer.online = true;
  peer.x = 2560;
  peer.width = 1920;
  peer.height = 1080;
  stored.screens = {first, peer, second};
  stored.deleted = {first};
  ASSERT_TRUE(config::save_screen_layout(inputs.paths.screen_layout, stored));

  CoreState& s = start();
  ASSERT_EQ(s.layout.screens.size(), 2u);
  const auto* local = screen_layout::find_local_node(s.layout.screens);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->label, "Studio Mac");
  EXPECT_EQ(local->width, 2560u);
  EXPECT_EQ(local->height, 1440u);
  EXPECT_EQ(local->scale_milli, 1000u);
  EXPECT_GE(local->geometry_version, static_cast<std::uint64_t>(clock.unix_millis()));
  EXPECT_FALSE(local->online);
  EXPECT_FALSE(local->enabled);
  EXPECT_TRUE(s.layout.deleted.empty());
  for (const auto& node : s.layout.screens)
    if (!node.id.is_local()) {
      EXPECT_FALSE(node.online);
      EXPECT_EQ(node.geometry_source_id, screen_layout::device_id_hash("peer-device"));
    }
}

}  // namespace
}  // namespace pondrel::core::testing
