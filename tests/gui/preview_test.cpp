#include <gtest/gtest.h>

#include "gui/preview.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::gui {
namespace {

using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

ScreenNode screen(bool local, std::int32_t x, std::int32_t y, std::uint32_t w = 1920, std::uint32_t h = 1080,
                  std::uint32_t scale = 1000) {
  ScreenNode n;
  n.id = local ? ScreenNodeId::local() : ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 2, 19877));
  n.x = x, n.y = y, n.width = w, n.height = h, n.scale_milli = scale;
  return n;
}

const UiTexts& english() { return localized_texts(UiLanguage::English); }

TEST(PreviewGeometry, OneFullHdScreenIsRaisedToATileOf110AndCentred) {
  auto t = layout_preview_geometry({screen(true, 0, 0)}, english());
  EXPECT_NEAR(t.zoom, 110.0 / 1080, 1e-6);
  auto r = screen_node_visual_rect(t, screen(true, 0, 0));
  EXPECT_NEAR(r.height, 110, 1e-3);
  EXPECT_NEAR(r.width, 1920 * 110.0 / 1080, 1e-3);
  EXPECT_NEAR(t.origin_x, (476 - r.width) / 2 + 12, 1e-3);
  EXPECT_NEAR(t.origin_y, (356 - 110) / 2 + 12, 1e-3);
}

TEST(PreviewGeometry, Scales) {
  struct Case {
    std::uint32_t scale_milli;
    double logical_width;
  };
  for (Case c : {Case{0, 1920 / 0.25}, Case{250, 1920 / 0.25}, Case{2000, 960}, Case{20000, 1920 / 8.0}})
    EXPECT_NEAR(logical_size(screen(true, 0, 0, 1920, 1080, c.scale_milli)).width, c.logical_width, 1e-9)
        << c.scale_milli;
  EXPECT_DOUBLE_EQ(logical_size(screen(true, 0, 0, 0, 0)).width, 1);
}

TEST(PreviewGeometry, WithoutALocalScreenTheBaseIsAFullHdScreen) {
  // A big, high remote screen: the base of 150/1920 would hold if the text
  // fit did not need more; either way it equals the layout with a local
  // full-HD screen that the text fit does not move.
  auto without = layout_preview_geometry({screen(false, 0, 0, 7680, 4320)}, english());
  EXPECT_NEAR(without.zoom, std::max(150.0 / 1920, 110.0 / 4320 * 1.0), 1e-6);
}

TEST(PreviewGeometry, ALayoutTooWideStartsAtTheMarginAndRunsOff) {
  std::vector<ScreenNode> screens = {screen(true, 0, 0)};
  for (int i = 1; i <= 4; ++i) screens.push_back(screen(false, 1920 * i, 0));
  auto t = layout_preview_geometry(screens, english());
  EXPECT_NEAR(t.origin_x, 12, 1e-3);
  auto last = screen_node_visual_rect(t, screens.back());
  EXPECT_GT(last.x + last.width, 500);
}

TEST(PreviewGeometry, NoScreensGiveTheZoomAtTheOrigin) {
  auto t = layout_preview_geometry({}, english());
  EXPECT_EQ(t.origin_x, 0);
  EXPECT_EQ(t.origin_y, 0);
  EXPECT_NEAR(t.zoom, 150.0 / 1920, 1e-6);
}

TEST(TileRows, FocusAndSourceMarksPickTheLiveScreen) {
  ScreenNode a = screen(false, 0, 0), b = screen(false, 1920, 0), c = screen(true, -1920, 0);
  a.device_id = b.device_id = "dev-x";
  c.device_id = "dev-local";
  c.label = " ";
  a.online = false;
  b.online = true;
  b.id = ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, 3, 19877));
  std::vector<ScreenNode> screens = {a, b, c};
  core_ipc::CoreInputMachine m{"dev-x", "Studio", true,
                               {{"k", "Magic Keyboard", core_ipc::InputDeviceKind::Keyboard, true},
                                {"m", "Trackpad", core_ipc::InputDeviceKind::Mouse, false}}};
  PreviewTransform t{10, 20, 0.1f};
  auto rows = screen_tile_rows(screens, t, {m}, std::string("dev-x"), std::string("dev-local"), "192.168.0.9");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(device_screen(screens, std::string("dev-x")), &screens[1]) << "the online one";
  EXPECT_TRUE(rows[1].current);
  EXPECT_TRUE(rows[2].source);
  EXPECT_EQ(rows[2].label, "Pondrel Device");
  EXPECT_EQ(rows[2].address_text, "192.168.0.9");
  EXPECT_FALSE(rows[2].remote);
  EXPECT_EQ(rows[1].label, "10.0.0.3:19877");
  EXPECT_EQ(rows[1].identity_key, "device:dev-x");
  EXPECT_EQ(rows[1].resolution_text, "1920x1080 DPI 1.00x");
  EXPECT_EQ(rows[1].position_text, "(1920, 0)");
  EXPECT_EQ(rows[1].state_text, "online / stopped");
  EXPECT_FLOAT_EQ(rows[1].x, 10 + 192);
  EXPECT_FLOAT_EQ(rows[1].height, 108);
  ASSERT_EQ(rows[1].keyboards.size(), 1u);
  EXPECT_EQ(rows[1].keyboards[0], (InputDeviceEntry{"k", "Keyboard", "Magic Keyboard", "Studio", "dev-x", true}));
  ASSERT_EQ(rows[1].mice.size(), 1u);
  EXPECT_TRUE(rows[2].keyboards.empty());

  // Both live: the later one. The same device as focus and source: only focus.
  a.online = true;
  std::vector<ScreenNode> live = {a, b};
  EXPECT_EQ(device_screen(live, std::string("dev-x")), &live[1]) << "the later one";
  auto both = screen_tile_rows(live, t, {}, std::string("dev-x"), std::string("dev-x"), "");
  EXPECT_TRUE(both[1].current);
  EXPECT_FALSE(both[0].source || both[1].source);
  EXPECT_EQ(device_screen_key({a, b}, std::string("  ")), std::nullopt);
}

}  // namespace
}  // namespace pondrel::gui
