#include "config/layout_file.hpp"

#include <gtest/gtest.h>

#include "common/record.hpp"
#include "config/fixtures.hpp"

namespace pondrel::config {
namespace {

using namespace testing;

ScreenNode node(ScreenNodeId id, std::optional<std::string> device, std::string label, bool online,
                bool enabled, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                std::uint32_t scale) {
  ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device);
  n.label = std::move(label);
  n.online = online;
  n.enabled = enabled;
  n.enabled_version = 1;
  n.geometry_version = 1;
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  n.scale_milli = scale;
  return n;
}

SocketAddr peer(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

TEST(LayoutFile, EveryStoredFormLoadsAsTheCurrentLayout) {
  const ScreenNode desk = node(ScreenNodeId::local(), std::nullopt, "Desk", true, true, 0, 0, 1920, 1080, 1500);
  const ScreenNode c = node(ScreenNodeId::peer(peer(3)), "dev-3", "C", false, false, -2048, 0, 2048, 1536, 1000);
  const ScreenNode d = node(ScreenNodeId::peer(peer(4)), std::nullopt, "D", false, true, 1920, 0, 1280, 800, 1000);
  std::array<std::uint8_t, 16> fe80{0xfe, 0x80};
  fe80[15] = 1;

  ScreenNode current_local = node(ScreenNodeId::local(), "dev-1", "Desk", true, false, -10, 20, 1920, 1080, 2000);
  current_local.enabled_version = 7;
  current_local.enabled_source_id = 8;
  current_local.geometry_version = 9;
  current_local.geometry_source_id = 10;
  ScreenNode current_peer = node(ScreenNodeId::peer(peer(2)), std::nullopt, "", false, true, 0, 1080, 1280, 800, 1000);
  current_peer.geometry_version = 2;
  current_peer.geometry_source_id = 3;

  struct Case {
    const char* fixture;
    ScreenLayout expected;
  };
  const std::vector<Case> cases = {
      {"screen_layout.hex", {0x1234, 9, {current_local, current_peer}, {}, {}}},
      {"screen_layout_v3.hex", {1, 0, {desk}, {c}, {d}}},
      {"screen_layout_v2.hex", {1, 0, {desk}, {c}, {}}},
      {"screen_layout_v1.hex", {1, 0, {desk}, {}, {}}},
      {"screen_nodes_previous.hex",
       {1, 0,
        {node(ScreenNodeId::local(), std::nullopt, "Desk", true, false, 0, 0, 1920, 1080, 1000),
         node(ScreenNodeId::peer(peer(2)), "dev-2", "B", false, true, 1920, 0, 1280, 800, 1000)},
        {}, {}}},
      {"screen_nodes_legacy.hex",
       {1, 0,
        {node(ScreenNodeId::local(), std::nullopt, "Old", true, true, 0, 0, 1920, 1080, 1000),
         node(ScreenNodeId::peer(SocketAddr::v6(fe80, 19877)), std::nullopt, "Old", false, true, -1280, 0,
              1280, 800, 1000)},
        {}, {}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.fixture);
    auto layout = decode_screen_layout_file(fixture_bytes(tc.fixture));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(*layout, tc.expected);
  }
  EXPECT_EQ(record::encode(cases[0].expected), fixture_bytes("screen_layout.hex"));
  EXPECT_EQ(record::encoded_size(ScreenLayout{}), 40u);
  EXPECT_EQ(decode_screen_layout_file(std::vector<std::uint8_t>{1, 2, 3}), std::nullopt);
}

TEST(LayoutFile, SavesAndLoadsWithoutAHomeFolderToo) {
  TempDir dir;
  const auto path = dir.path() / "Pondrel" / "screen_layout.bin";
  EXPECT_EQ(load_screen_layout(path), std::nullopt);
  EXPECT_EQ(load_screen_layout(std::nullopt), std::nullopt);
  EXPECT_TRUE(save_screen_layout(std::nullopt, ScreenLayout{}));  // nothing to write to

  ScreenLayout layout{42, 7, {}, {}, {}};
  layout.screens.push_back(ScreenNode{});
  ASSERT_TRUE(save_screen_layout(path, layout));
  EXPECT_EQ(load_screen_layout(path), layout);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);

  // Garbage loads as nothing, and start-up builds a fresh layout.
  write_bytes(path, {0xff, 0xff});
  EXPECT_EQ(load_screen_layout(path), std::nullopt);
}

}  // namespace
}  // namespace pondrel::config
