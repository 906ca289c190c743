// A layout of a thousand screens, from each place the core takes layouts in,
// is cut to the screens a layout may hold before the core places it.
#include <gtest/gtest.h>

#include <string>

#include "config/layout_file.hpp"
#include "core/core_fixture.hpp"
#include "core/net_events.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "support/log_capture.hpp"

namespace pondrel::core::testing {
namespace {

using namespace screen_layout;
using namespace pondrel::screen_layout::testing;

constexpr std::size_t kThousand = 1000;
const SocketAddr kSender = SocketAddr::v4(192, 0, 2, 9, 19877);

// Screens side by side in one row, the local one (2560 wide, as the fixture's
// desk) at the left end wherever it stands in the list: nothing overlaps and
// everything is connected, so none of them needs placing.
ScreenNodes row(std::size_t count, std::size_t local_pos) {
  ScreenNodes out;
  std::int32_t x = 2560;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string label = "n" + std::to_string(i);
    if (i == local_pos) {
      out.push_back(make_node(ScreenNodeId::local(), std::nullopt, label, 0, 0, 2560, 1440));
      continue;
    }
    out.push_back(make_node(ScreenNodeId::peer(numbered_addr(i)), "dev-" + std::to_string(i), label, x, 0));
    x += 1920;
  }
  return out;
}

// What a peer sends: its own screen, then screens of machines unknown here
// in a row to its right, and its picture of this machine (the anchor) left of
// its own screen, last in the list.
peer_link::RemoteLayout received(std::size_t count, const std::string& local_device, std::int32_t first_x) {
  peer_link::RemoteLayout ev;
  ev.device_id = "dev-sender";
  ev.addr = kSender;
  ev.layout_version = 1ull << 50;
  ev.layout_source_id = 777;
  ev.screens.push_back(wire_screen(wire_local(), "dev-sender", "dev-sender", first_x, 0));
  for (std::size_t i = 1; i + 1 < count; ++i) {
    const std::string device = "far-" + std::to_string(i);
    ev.screens.push_back(wire_screen(wire_peer(device, numbered_addr(i, 2)), device, device,
                                     first_x + static_cast<std::int32_t>(1920 * i), 0));
  }
  ev.screens.push_back(
      wire_screen(wire_peer(local_device, numbered_addr(999)), local_device, local_device, -2560, 0, 2560, 1440));
  return ev;
}

class LayoutCap : public CoreFixture {
 protected:
  void expect_cut(const std::string& source, std::size_t from) {
    EXPECT_EQ(state->layout.screens.size(), kMaxLayoutScreens);
    EXPECT_NE(find_local_node(state->layout.screens), nullptr);
    EXPECT_EQ(log.count("WARN  pondrel::core] [core:layout] " + source + " layout too large, cut: screens " +
                        std::to_string(from) + " -> "),
              1u)
        << log.text().substr(0, 4000);
    log.clear();
  }
  ::pondrel::testing::LogCapture log{"warn"};
};

TEST_F(LayoutCap, AThousandScreensFromTheFileTheGuiOrAPeerAreCutToTheCap) {
  ScreenLayout stored;
  stored.screens = row(kThousand, 500);
  ASSERT_TRUE(config::save_screen_layout(inputs.paths.screen_layout, stored));
  start();
  expect_cut("stored", kThousand);
  // The local screen stood far down the list; it is kept, after the first others.
  EXPECT_TRUE(state->layout.screens.back().id.is_local());
  EXPECT_EQ(state->layout.screens.front().label, "n0");

  ScreenLayout edited;
  edited.screens = row(kThousand, 0);
  write_command("1-1.cmd", core_ipc::ApplyLayout{edited});
  ASSERT_TRUE(run_for(100ms));
  expect_cut("GUI", kThousand);

  // Back to this machine's screen alone, so that the peer's screens fit in.
  write_command("2-1.cmd", core_ipc::ApplyLayout{ScreenLayout{0, 0, row(1, 0), {}, {}}});
  ASSERT_TRUE(run_for(100ms));
  ASSERT_EQ(state->layout.screens.size(), 1u);
  handle_net_event(*state, received(kThousand, state->config.device_id, 0));
  expect_cut("peer " + kSender.to_string() + " device=dev-sender", kThousand);
  // The sender's own screen and its picture of this machine survived the cut:
  // the sender's screen was merged beside ours.
  const ScreenNode* sender = find_peer_node(state->layout.screens, "dev-sender", kSender);
  ASSERT_NE(sender, nullptr);
  EXPECT_EQ(sender->x, 2560);
}

// Cut as its sender cut it: what the sender's layout lacks gives way first,
// so that every machine that takes it holds what it holds; of that, a
// screen the user placed here last, and never one of a machine linked here.
TEST_F(LayoutCap, AMergeThatWouldOverflowTheLayoutIsCutBeforeItIsPlaced) {
  ScreenLayout stored;
  stored.screens = row(41, 0);
  ASSERT_TRUE(config::save_screen_layout(inputs.paths.screen_layout, stored));
  start();
  ASSERT_EQ(state->layout.screens.size(), 41u);
  // By their keys in byte order ("device:dev-1", "device:dev-10", ...)
  // n1, n10 and n11 would go first: the user placed n1 and n10 here, and
  // n11's machine links here.
  for (const std::size_t placed : {1, 10})
    state->layout.screens[placed].geometry_source_id = local_stamp_source(state->layout);
  handle_net_event(*state, peer_link::PeerConnected{"dev-11", "n11", "share", numbered_addr(11), false});

  // 30 screens new to this machine: seven too many.
  handle_net_event(*state, received(31, state->config.device_id, 1920 * 40));
  expect_cut("merged", 41 + 30);
  std::vector<std::string> gone;
  for (std::size_t i = 1; i <= 40; ++i)
    if (find_peer_node(state->layout.screens, "dev-" + std::to_string(i), numbered_addr(i)) == nullptr)
      gone.push_back("n" + std::to_string(i));
  EXPECT_EQ(gone, (std::vector<std::string>{"n12", "n13", "n14", "n15", "n16", "n17", "n18"}));
  EXPECT_NE(find_peer_node(state->layout.screens, "dev-sender", kSender), nullptr);
  for (std::size_t i = 1; i <= 29; ++i)
    EXPECT_NE(find_peer_node(state->layout.screens, "far-" + std::to_string(i), numbered_addr(i, 2)), nullptr) << i;
}

}  // namespace
}  // namespace pondrel::core::testing
