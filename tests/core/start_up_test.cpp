// Start-up: settings with a lasting device id, the layout made ready for the
// run, the UI language of a machine without settings.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/layout_file.hpp"
#include "config/ui_language.hpp"
#include "core/core_fixture.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/text.hpp"

namespace pondrel::core::testing {
namespace {

using config::UiLanguage;
using screen_layout::ScreenNodeId;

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
  std::string first = load_start_settings(inputs).device_id;
  auto stored = config::load_app_config(inputs.paths.app_config);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->device_id, first);
  EXPECT_EQ(stored->language, UiLanguage::TraditionalChinese);
  EXPECT_EQ(first.size(), 36u);

  SeededRandom other(99);
  inputs.random = &other;
  EXPECT_EQ(load_start_settings(inputs).device_id, first);
}

TEST_F(StartUp, BlankDeviceIdIsReplacedAndWrittenWhileAGoodOneIsLeftAlone) {
  config::AppConfig blank;
  blank.device_id = "   ";
  blank.device_name = "kept by the GUI";
  ASSERT_TRUE(config::save_app_config(inputs.paths.app_config, blank));
  std::string made = load_start_settings(inputs).device_id;
  EXPECT_FALSE(screen_layout::trim_white(made).empty());
  auto stored = config::load_app_config(inputs.paths.app_config);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->device_id, made);
  EXPECT_EQ(stored->device_name, "kept by the GUI");

  // A settings file with an id is not rewritten at start.
  auto before = fs::last_write_time(inputs.paths.app_config);
  fs::last_write_time(inputs.paths.app_config, before - 1h);
  auto aged = fs::last_write_time(inputs.paths.app_config);
  EXPECT_EQ(load_start_settings(inputs).device_id, made);
  EXPECT_EQ(fs::last_write_time(inputs.paths.app_config), aged);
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
