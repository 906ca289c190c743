// What each network event does to the core's state.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/layout_file.hpp"
#include "core/core_fixture.hpp"
#include "core/net_events.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "support/log_capture.hpp"

namespace pondrel::core::testing {
namespace {

const SocketAddr kPeer = SocketAddr::v4(192, 0, 2, 7, 19877);

class NetEvents : public CoreFixture {
 protected:
  void SetUp() override { start(); }
  const screen_layout::ScreenNode* peer_node() const {
    return screen_layout::find_screen_node(state->layout.screens, screen_layout::ScreenNodeId::peer(kPeer));
  }
  void connect(bool authoritative = false) {
    handle_net_event(*state, peer_link::PeerConnected{"dev-peer", "Peer Mac", "desk", kPeer, authoritative});
  }
  ::pondrel::testing::LogCapture log;
};

TEST_F(NetEvents, ConnectAndDisconnectMarkThePeersScreen) {
  const auto before = state->layout;
  handle_net_event(*state, peer_link::PeerConnected{state->config.device_id, "Me", "desk", kPeer, true});
  EXPECT_EQ(state->layout, before) << "a connection to this installation itself changes nothing";

  connect(true);
  const auto* node = peer_node();
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->online);
  EXPECT_EQ(node->device_id, "dev-peer");
  EXPECT_EQ(node->label, "Peer Mac");
  EXPECT_EQ(state->peer_layout_authority.at("dev-peer"), true);
  EXPECT_TRUE(log.contains("[core] peer connected marked online addr=192.0.2.7:19877 device=dev-peer"));

  handle_net_event(*state, peer_link::PeerDisconnected{"dev-peer", kPeer});
  ASSERT_NE(peer_node(), nullptr);
  EXPECT_FALSE(peer_node()->online);
  EXPECT_FALSE(state->peer_layout_authority.contains("dev-peer"));
}

TEST_F(NetEvents, ScreenInfoSetsSizeWithTheScaleClampedAndIgnoresAnEmptyScreen) {
  connect();
  struct Case {
    std::uint32_t w, h, scale;
    std::uint32_t want_w, want_h, want_scale;
  };
  const Case cases[] = {
      {1920, 1080, 2000, 1920, 1080, 2000},
      {1920, 0, 1000, 1920, 1080, 2000},  // h = 0: ignored
      {1280, 800, 100, 1280, 800, 250},
      {1280, 800, 9000, 1280, 800, 8000},
  };
  for (const auto& c : cases) {
    handle_net_event(*state, peer_link::PeerScreenInfo{"dev-peer", kPeer, c.w, c.h, 0, 0, c.scale});
    const auto* node = peer_node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->width, c.want_w);
    EXPECT_EQ(node->height, c.want_h);
    EXPECT_EQ(node->scale_milli, c.want_scale);
  }
}

TEST_F(NetEvents, ListenProblemsReachTheRecentLinesOnceAndConnectionProblemsOnlyTheLog) {
  const peer_link::NetProblem listen{"Failed to listen on TCP ports 19877-19886",
                               "TCP port 19886 is already in use. Another instance or another app is holding it."};
  handle_net_event(*state, listen);
  handle_net_event(*state, listen);
  handle_net_event(*state, peer_link::NetProblem{"Peer 192.0.2.7:19877", "peer idle timeout"});
  handle_net_event(*state, peer_link::AuthRejected{"dev-peer", "Peer Mac", "desk", kPeer});
  ASSERT_EQ(state->recent_events.lines().size(), 1u);
  EXPECT_EQ(state->recent_events.lines().front(), listen.context + ": " + listen.detail);
  EXPECT_TRUE(log.contains("[core] peer 192.0.2.7:19877 rejected authentication"));
}

TEST_F(NetEvents, InputSharingOfAnotherOwnerAnUnknownDeviceOrAStaleStampIsIgnored) {
  // One of the devices the desk lists for this machine.
  ASSERT_FALSE(state->local_devices.empty());
  const std::string kbd = state->local_devices.front().id;
  handle_net_event(*state, peer_link::RemoteInputDeviceSharing{"dev-peer", kPeer, "someone-else", kbd, false, 10, 5});
  EXPECT_TRUE(state->input_sharing_stamps.empty());
  // Ids this machine has no device for: nothing kept, nothing saved.
  for (int i = 0; i < 100; ++i)
    handle_net_event(*state, peer_link::RemoteInputDeviceSharing{"dev-peer", kPeer, state->config.device_id,
                                                                 "made-up-" + std::to_string(i), false, 10, 5});
  EXPECT_TRUE(state->input_sharing_stamps.empty());
  EXPECT_TRUE(state->unshared_devices.empty());
  ASSERT_TRUE(state->paths.input_devices);
  EXPECT_FALSE(std::filesystem::exists(*state->paths.input_devices));
  EXPECT_TRUE(log.contains("[core] ignored input sharing for an input device this machine does not have input=made-up-0"));
  handle_net_event(*state,
                   peer_link::RemoteInputDeviceSharing{"dev-peer", kPeer, state->config.device_id, kbd, false, 10, 5});
  ASSERT_TRUE(state->input_sharing_stamps.contains(kbd));
  EXPECT_EQ(state->input_sharing_stamps.at(kbd).version, 10u);
  ::pondrel::testing::LogCapture debug("debug");
  handle_net_event(*state,
                   peer_link::RemoteInputDeviceSharing{"dev-peer", kPeer, state->config.device_id, kbd, true, 10, 5});
  EXPECT_TRUE(debug.contains("[core] ignored stale input sharing input=" + kbd)) << debug.text();
}

// Any peer can name machines and devices at will; a connected peer's own
// entry stays however many others are named.
TEST_F(NetEvents, PeerMachinesAndTheirDevicesAreBounded) {
  connect();
  const auto devices = [](std::size_t n) {
    std::vector<wire::InputDeviceInfo> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back({"kbd-" + std::to_string(i), "Keyboard", wire::InputDeviceKind::Keyboard, true});
    return out;
  };
  handle_net_event(*state, peer_link::RemoteInputDevices{"dev-peer", kPeer, devices(3)});
  for (int i = 0; i < 500; ++i)
    handle_net_event(*state, peer_link::RemoteInputDevices{"made-up-" + std::to_string(i), kPeer, devices(1)});
  EXPECT_LE(state->peer_machines.size(), 64u);
  ASSERT_TRUE(state->peer_machines.contains("dev-peer"));
  EXPECT_EQ(state->peer_machines.at("dev-peer").devices.size(), 3u);
  EXPECT_TRUE(state->peer_machines.contains("made-up-499"));  // the newest made room for itself

  handle_net_event(*state, peer_link::RemoteInputDevices{"dev-peer", kPeer, devices(10'000)});
  EXPECT_EQ(state->peer_machines.at("dev-peer").devices.size(), 64u);
  EXPECT_TRUE(log.contains("[core] input device list cut device=dev-peer devices=10000 kept=64"));
}

// A layout relayed by a third machine may carry the owner's stamp with an
// offline mark; the owner's own state, repeated under that same stamp,
// brings its screen online. An older stamp still changes nothing.
TEST_F(NetEvents, AShareStateUnderTheStampAlreadyHeldStillSetsWhetherTheScreenIsUp) {
  connect();
  const auto share = [&](bool online, bool enabled, std::uint64_t version) {
    handle_net_event(*state, peer_link::RemoteShareState{"dev-peer", kPeer, online, enabled, version, 9, "dev-peer"});
  };
  share(false, true, 5);
  ASSERT_NE(peer_node(), nullptr);
  EXPECT_FALSE(peer_node()->online);
  share(true, true, 5);
  EXPECT_TRUE(peer_node()->online);
  EXPECT_TRUE(peer_node()->enabled);
  share(false, false, 4);
  EXPECT_TRUE(peer_node()->online);
  EXPECT_TRUE(peer_node()->enabled);
}

TEST_F(NetEvents, AScreenshotRequestStartsTheServiceWithItsRequestId) {
  std::vector<std::uint64_t> started;
  state->start_local_screenshot = [&](std::uint64_t request_id, clipboard_engine::ScreenshotRequester who) {
    EXPECT_EQ(who, clipboard_engine::ScreenshotRequester::Peer);
    started.push_back(request_id);
  };
  handle_net_event(*state, peer_link::ScreenshotRequested{"dev-peer", kPeer, 1700000000123});
  EXPECT_EQ(started, std::vector<std::uint64_t>{1700000000123});
  EXPECT_TRUE(log.contains("[screenshot] request received from=192.0.2.7:19877 device=dev-peer request=1700000000123"));
}

// Relayed sharing states fill the layout with screens of machines a peer
// may have made up (each online by its word). A machine that links here
// still gets its screen, in place of one whose machine is not linked here,
// never of one that is; and after a restart, from the saved layout, too.
TEST_F(NetEvents, AMachineThatLinksGetsItsScreenInALayoutFullOfRelayedOnes) {
  using screen_layout::kMaxLayoutScreens;
  auto shows = [&](const std::string& device) {
    return std::ranges::any_of(state->layout.screens, [&](const auto& n) { return n.device_id == device && n.online; });
  };
  const SocketAddr linked_addr = SocketAddr::v4(192, 0, 2, 8, 19877);
  handle_net_event(*state, peer_link::PeerConnected{"dev-linked", "Linked Mac", "desk", linked_addr, false});
  for (std::uint8_t i = 0; state->layout.screens.size() < kMaxLayoutScreens; ++i) {
    const std::string device = "made-up-" + std::to_string(i);
    const SocketAddr addr = SocketAddr::v4(198, 51, 100, i, 19877);
    // The linked peer's link brings each state in an envelope of the
    // machine's own, as if linked to it.
    state->net->reach.heard("dev-linked", device, addr, 1, 1);
    handle_net_event(*state, peer_link::RemoteShareState{device, addr, true, true, 1, 99, "dev-linked"});
  }
  ASSERT_TRUE(shows("made-up-0"));

  connect();
  EXPECT_TRUE(shows("dev-peer"));
  EXPECT_TRUE(shows("dev-linked"));
  EXPECT_EQ(state->layout.screens.size(), kMaxLayoutScreens);
  // Of the made-up ones, alike but for their keys, the first key.
  EXPECT_TRUE(log.contains("[core:layout] layout holds 64 screens; screen Peer(198.51.100.0:19877) device=made-up-0 "
                           "gives way to peer 192.0.2.7:19877"))
      << log.text();

  start();
  handle_net_event(*state, peer_link::PeerConnected{"dev-new", "New Mac", "desk", SocketAddr::v4(192, 0, 2, 9, 19877), false});
  EXPECT_TRUE(shows("dev-new"));
  EXPECT_EQ(state->layout.screens.size(), kMaxLayoutScreens);
}

// The user placed D here, last in a full layout of screens nobody placed;
// a linked machine's proposal then placed D anew, and the core restarted.
// A machine that links takes the place of a screen nobody placed, not D's.
TEST_F(NetEvents, AScreenTheUserPlacedStaysPlacedThroughAnotherCoresProposalAndARestart) {
  using namespace screen_layout;
  using screen_layout::testing::make_node;
  const SocketAddr d_addr = SocketAddr::v4(192, 0, 2, 20, 19877), b_addr = SocketAddr::v4(192, 0, 2, 21, 19877);
  ScreenLayout stored = state->layout;
  for (std::uint8_t i = 0; stored.screens.size() + 1 < kMaxLayoutScreens; ++i)
    stored.screens.push_back(make_node(ScreenNodeId::peer(SocketAddr::v4(198, 51, 100, i, 19877)),
                                       "made-up-" + std::to_string(i), "made up", 1920 * (i + 1), 0));
  ScreenNode d = make_node(ScreenNodeId::peer(d_addr), "dev-d", "D", -1920, 0);
  d.geometry_source_id = local_stamp_source(stored);
  stored.screens.push_back(d);
  ASSERT_TRUE(config::save_screen_layout(inputs.paths.screen_layout, stored));
  start();
  auto has = [&](const std::string& device) {
    return std::ranges::any_of(state->layout.screens, [&](const auto& n) { return n.device_id == device; });
  };
  ASSERT_TRUE(has("dev-d"));

  handle_net_event(*state, peer_link::PeerConnected{"dev-b", "B", "desk", b_addr, false});
  peer_link::RemoteLayout proposal;
  proposal.device_id = "dev-b";
  proposal.addr = b_addr;
  proposal.layout_version = state->layout.version + 1;
  proposal.layout_source_id = device_id_hash("dev-b");
  proposal.screens = {
      screen_layout::testing::wire_screen(screen_layout::testing::wire_local(), "dev-b", "B", 0, -1440, 2560, 1440),
      screen_layout::testing::wire_screen(screen_layout::testing::wire_peer(state->config.device_id, kPeer),
                                          state->config.device_id, "Here", 0, 0, 2560, 1440),
      screen_layout::testing::wire_screen(screen_layout::testing::wire_peer("dev-d", d_addr), "dev-d", "D", 0, 1440)};
  proposal.via = b_addr;
  proposal.via_device = "dev-b";
  handle_net_event(*state, proposal);
  const ScreenNode* moved = find_peer_node(state->layout.screens, "dev-d", d_addr);
  ASSERT_NE(moved, nullptr);
  ASSERT_EQ(moved->y, 1440) << "taken from the proposal";

  start();
  handle_net_event(*state, peer_link::PeerConnected{"dev-b", "B", "desk", b_addr, false});
  handle_net_event(*state, peer_link::PeerConnected{"dev-f", "F", "desk", SocketAddr::v4(192, 0, 2, 22, 19877), false});
  EXPECT_TRUE(has("dev-f"));
  EXPECT_TRUE(has("dev-d"));
  EXPECT_EQ(state->layout.screens.size(), kMaxLayoutScreens);
}

}  // namespace
}  // namespace pondrel::core::testing
