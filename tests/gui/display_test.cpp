#include <gtest/gtest.h>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/recording_view.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using screen_layout::ScreenNode;
using testing::RecordingView;

ScreenNode peer(std::uint8_t last, const char* device, const char* label = "") {
  ScreenNode n;
  n.id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(192, 168, 1, last, 19877));
  if (device) n.device_id = device;
  n.label = label;
  return n;
}

TEST(DisplayTexts, ScreenTextsAreEnglishAndFollowTheNode) {
  ScreenNode n = peer(5, "dev-5", "Studio");
  n.online = true;
  n.enabled = false;
  n.width = 2560;
  n.height = 1440;
  n.scale_milli = 2000;
  n.x = -2560;
  n.y = 10;
  EXPECT_EQ(screen_node_details_text(n),
            "Studio\n192.168.1.5:19877  online\n2560x1440 scale=2.00  pos=(-2560, 10)\nstopped");
  ScreenNode local;
  local.id = screen_layout::ScreenNodeId::local();
  local.label = "Mac";
  local.enabled = true;
  EXPECT_EQ(screen_node_details_text(local), "Mac\nlocal  offline\n1x1 scale=1.00  pos=(0, 0)\nshared");
  EXPECT_EQ(screen_address_text(local, "10.0.0.7"), "10.0.0.7");
  ScreenNode v6;
  v6.id = screen_layout::ScreenNodeId::peer(*SocketAddr::parse("[::1]:9"));
  EXPECT_EQ(screen_address_text(v6, "x"), "[::1]:9");
  EXPECT_EQ(screen_state_text(true, true), "online / shared");
  EXPECT_EQ(screen_state_text(false, false), "offline / stopped");
}

TEST(DisplayTexts, NodeDetailsShowTheAddressForABlankLabel) {
  RecordingView view;
  ScreenNode n = peer(9, "dev-9", "   ");
  n.online = true;
  n.enabled = true;
  show_screen_node_details(view, n, "10.0.0.1");
  EXPECT_EQ(view.string(MainString::machine_details_key), "device:dev-9");
  EXPECT_EQ(view.string(MainString::machine_details_device_id), "dev-9");
  EXPECT_EQ(view.string(MainString::machine_details_name_text), "192.168.1.9:19877");
  EXPECT_EQ(view.string(MainString::machine_details_address_text), "192.168.1.9:19877");
  EXPECT_EQ(view.string(MainString::machine_details_state_text), "online / shared");
  EXPECT_TRUE(view.flag(MainFlag::machine_details_shared));
  EXPECT_TRUE(view.flag(MainFlag::machine_details_online));
}

TEST(DisplayTexts, ByteSizesAndCounts) {
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1.0 KB"},
      {1536, "1.5 KB"},    {1048576, "1.0 MB"},   {5ull << 30, "5.0 GB"},
      {1ull << 40, "1.0 TB"}, {1ull << 50, "1024.0 TB"}};
  for (auto [n, text] : sizes) EXPECT_EQ(format_byte_size(n), text) << n;
  const std::pair<UiLanguage, const char*> counts[] = {
      {UiLanguage::English, "3 connected"},      {UiLanguage::SimplifiedChinese, "3 个已连接"},
      {UiLanguage::Japanese, "3 接続"},          {UiLanguage::TraditionalChinese, "3 個已連線"},
      {UiLanguage::French, "3 connecté(s)"},     {UiLanguage::German, "3 verbunden"}};
  for (auto [l, text] : counts) EXPECT_EQ(format_connected_count(3, l), text);
}

TEST(RestorableScreens, AtMostTenDeletedFirstWithoutScreensOnShowOrRepeats) {
  screen_layout::ScreenLayout layout;
  for (std::uint8_t i = 1; i <= 12; ++i) layout.deleted.push_back(peer(i, nullptr, "d"));
  layout.recent.push_back(peer(100, nullptr, "r"));
  auto ten = restorable_screens(layout);
  ASSERT_EQ(ten.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(ten[i].label, "d");

  screen_layout::ScreenLayout small;
  small.screens.push_back(peer(1, "on-screen"));
  small.deleted = {peer(2, "on-screen"), peer(3, "both", "deleted copy")};
  small.recent = {peer(4, "both", "recent copy"), peer(5, "only-recent")};
  auto rows = recent_connection_rows(small, localized_texts(UiLanguage::English));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].identity_key, "device:both");
  EXPECT_EQ(rows[0].label, "deleted copy");
  EXPECT_EQ(rows[0].details_text, "Offline, 192.168.1.3:19877, 1x1");
  EXPECT_EQ(rows[1].identity_key, "device:only-recent");
}

// A row shows its label on one line and these details on the one line
// under it: never the label again, the state first and in the row's
// language.
TEST(RecentConnectionDetails, OneLineOfStateAddressAndSizeInEveryLanguage) {
  ScreenNode offline = peer(41, "dev-41", "Office iMac");
  offline.width = 2560;
  offline.height = 1440;
  offline.scale_milli = 2000;
  offline.x = -2560;
  ScreenNode online = peer(52, "dev-52", "Kitchen Mac mini");
  online.online = true;
  online.enabled = true;
  online.width = 1920;
  online.height = 1080;
  ScreenNode v6 = online;
  v6.id = screen_layout::ScreenNodeId::peer(*SocketAddr::parse("[fe80::9]:19877"));
  ScreenNode local;
  local.id = screen_layout::ScreenNodeId::local();
  local.label = "Mac";
  local.width = 1470;
  local.height = 956;
  struct Case {
    UiLanguage language;
    const char* offline;
    const char* online;
    const char* local;
  };
  const Case cases[] = {
      {UiLanguage::English, "Offline, 192.168.1.41:19877, 2560x1440", "Online, 192.168.1.52:19877, 1920x1080",
       "Offline, local, 1470x956"},
      {UiLanguage::SimplifiedChinese, "离线, 192.168.1.41:19877, 2560x1440", "在线, 192.168.1.52:19877, 1920x1080",
       "离线, 本机, 1470x956"},
      {UiLanguage::Japanese, "オフライン, 192.168.1.41:19877, 2560x1440",
       "オンライン, 192.168.1.52:19877, 1920x1080", "オフライン, ローカル, 1470x956"},
      {UiLanguage::TraditionalChinese, "離線, 192.168.1.41:19877, 2560x1440", "線上, 192.168.1.52:19877, 1920x1080",
       "離線, 本機, 1470x956"},
      {UiLanguage::French, "Hors ligne, 192.168.1.41:19877, 2560x1440", "En ligne, 192.168.1.52:19877, 1920x1080",
       "Hors ligne, local, 1470x956"},
      {UiLanguage::German, "Offline, 192.168.1.41:19877, 2560x1440", "Online, 192.168.1.52:19877, 1920x1080",
       "Offline, lokal, 1470x956"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    const UiTexts& texts = localized_texts(c.language);
    EXPECT_EQ(recent_connection_details_text(offline, texts), c.offline);
    EXPECT_EQ(recent_connection_details_text(online, texts), c.online);
    EXPECT_EQ(recent_connection_details_text(local, texts), c.local);
  }
  EXPECT_EQ(recent_connection_details_text(v6, localized_texts(UiLanguage::English)),
            "Online, [fe80::9]:19877, 1920x1080");

  screen_layout::ScreenLayout layout;
  layout.deleted = {offline};
  layout.recent = {online};
  const auto rows = recent_connection_rows(layout, localized_texts(UiLanguage::German));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "Office iMac");
  EXPECT_EQ(rows[0].details_text, "Offline, 192.168.1.41:19877, 2560x1440");
  EXPECT_EQ(rows[1].details_text, "Online, 192.168.1.52:19877, 1920x1080");
}

TEST(ProblemNotice, PermissionListeningAndFirewallTroubleOnlyAsReceived) {
  const std::pair<const char*, bool> lines[] = {
      {"Accessibility PERMISSION NOTICE: allow Pondrel", true},
      {"failed to connect to 10.0.0.2:19877: tcp accept error", false},
      {"Failed to listen on 0.0.0.0:19877", true},
      {"tcp accept failed: too many files", true},
      {"Firewall blocks incoming connections", true},
      {"防火墙阻止了连接", true},
      {"防火牆已封鎖連線", true},
      {"权限提示：请允许辅助功能", true},
      {"權限提示：請允許輔助使用", true},
      {"connection to 10.0.0.3 lost (firewall?)", false},
      {"peer 10.0.0.4 became idle", false},
      {"10.0.0.5 refused the connection", false},
      {"timed out reaching 10.0.0.6", false},
      {"peer idle timeout", false},
      {"rejected peer 10.0.0.7", false},
      {"the peer rejected this connection", false},
      {"wrong group id or password (firewall)", false},
      {"layout saved", false},
  };
  std::vector<std::string> events, expected;
  for (auto [line, yes] : lines) {
    EXPECT_EQ(belongs_in_problem_notice(line), yes) << line;
    events.emplace_back(line);
    if (yes) expected.emplace_back(line);
  }
  EXPECT_EQ(problem_notice_lines(events), expected);
}

TEST(LocalAddress, CachedForTwoSecondsThenProbedAgain) {
  ManualClock clock;
  int probes = 0;
  LocalIpCache cache(clock, [&] { return "10.0.0." + std::to_string(++probes); });
  EXPECT_EQ(cache.get(), "10.0.0.1");
  clock.advance(1999ms);
  EXPECT_EQ(cache.get(), "10.0.0.1");
  clock.advance(1ms);
  EXPECT_EQ(cache.get(), "10.0.0.2");
}

TEST(LocalAddress, ComesFromTheDesksLanViewWithLoopbackAsLastResort) {
  // The desk's default LAN is the loopback one.
  EXPECT_EQ(probe_local_ip(), "127.0.0.1");
}

TEST(LabelWidths, FollowTheTextsWithinTheirLimits) {
  RecordingView view;
  apply_language(view, UiLanguage::English);
  // "Manual Connect": 14 ASCII at 11 x 0.58 + 28.
  EXPECT_NEAR(view.length(MainLength::manual_connect_button_width), 14 * 0.58 * 11 + 28, 1e-9);
  EXPECT_NEAR(view.length(MainLength::current_button_width), 7 * 0.58 * 11 + 28, 1e-9);
  view.set_text(MainText::source_label_text, "S");
  fit_label_widths(view);
  EXPECT_DOUBLE_EQ(view.length(MainLength::source_button_width), 62);  // raised to the minimum
  // The chip shows the status text while the core is not running.
  EXPECT_DOUBLE_EQ(view.length(MainLength::status_chip_width), 74);
  view.set_text(MainText::status_text_text, "Core is not running");
  fit_status_badge(view);
  EXPECT_DOUBLE_EQ(view.length(MainLength::status_chip_width), 19 * 7 + 42);
  view.set_flag(MainFlag::core_running, true);
  fit_status_badge(view);
  EXPECT_DOUBLE_EQ(view.length(MainLength::status_chip_width), 7 * 7 + 42);

  apply_language(view, UiLanguage::Japanese);
  // "手動接続": four wide characters at 11.
  EXPECT_DOUBLE_EQ(view.length(MainLength::manual_connect_button_width), 76);
  // "入力を共有", regular: 5 x 13 + 36.
  EXPECT_DOUBLE_EQ(view.length(MainLength::sharing_button_width), 101);
  // "トレイへ最小化", 7 x 13 + 36 = 127.
  EXPECT_DOUBLE_EQ(view.length(MainLength::minimize_button_width), 127);
  apply_language(view, UiLanguage::French);
  EXPECT_DOUBLE_EQ(view.length(MainLength::input_monitoring_button_width), 180);  // capped
}

}  // namespace
}  // namespace pondrel::gui
