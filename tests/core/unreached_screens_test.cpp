// The screen of a machine that is not linked here is online only while a
// link still reaches it: the machine's own envelopes come over that link.
// A peer's layout that lists it online keeps nothing online: two peers that
// repeat each other's layouts would keep a machine that left online for
// good. When the last way to it ends, the screen goes offline; a restart
// starts with none.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/core_fixture.hpp"
#include "core/net_events.hpp"
#include "peer_link/reach.hpp"
#include "peer_link/routed_seen.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "wire/routed.hpp"

namespace pondrel::core::testing {
namespace {

const std::map<std::string, SocketAddr> kAddrs = {
    {"dev-b", SocketAddr::v4(192, 0, 2, 11, 19877)},
    {"dev-c", SocketAddr::v4(192, 0, 2, 12, 19877)},
    {"dev-far", SocketAddr::v4(198, 51, 100, 1, 19877)},
    {"dev-other", SocketAddr::v4(198, 51, 100, 2, 19877)},
};

// What a peer's link brings, as its reader hands it on: what the envelope
// tells of the machines behind the link first, then the core's event.
struct Step {
  enum Kind {
    Link,           // peer links here
    Unlink,         // peer's link ends
    Relay,          // peer, linked to the far machine, relays its sharing state, online or not
    RelayLonger,    // peer relays the last sharing state again, which reached it through another
    OwnLayout,      // peer sends its own layout, listing the far machine online or not
    RelayedLayout,  // peer relays dev-other's layout, listing the far machine online or not
    Restart,        // the core starts again from what it saved
  } kind;
  std::string peer;
  bool online = false;
};

class UnreachedScreens : public CoreFixture {
 protected:
  void run(const Step& step) {
    switch (step.kind) {
      case Step::Link:
        handle_net_event(*state, peer_link::PeerConnected{step.peer, step.peer, "desk", kAddrs.at(step.peer), false});
        break;
      case Step::Unlink:
        (void)reach().link_ended(step.peer);
        handle_net_event(*state, peer_link::PeerDisconnected{step.peer, kAddrs.at(step.peer)});
        break;
      case Step::Relay:
      case Step::RelayLonger: {
        const bool longer = step.kind == Step::RelayLonger;
        if (!longer) ++share_version, ++seq;
        wire::ScreenShareState m{step.online, true, share_version, 0xfa};
        note(step.peer, "dev-far", longer ? 2 : 1, m);
        handle_net_event(*state, peer_link::RemoteShareState{"dev-far", kAddrs.at("dev-far"), step.online, true,
                                                             share_version, 0xfa, step.peer});
        break;
      }
      case Step::OwnLayout: {
        auto e = layout(step.peer, step.peer, step.online);
        note(step.peer, step.peer, 0, wire_layout(e));  // sent by the link's own peer
        handle_net_event(*state, e);
        break;
      }
      case Step::RelayedLayout: {
        auto e = layout("dev-other", step.peer, step.online);
        ++seq;
        note(step.peer, "dev-other", 1, wire_layout(e));
        handle_net_event(*state, e);
        break;
      }
      case Step::Restart: start(); break;
    }
  }

  // What `origin` sends as its layout, brought by `via`: its own screen, its
  // picture of this machine's, and the far machine's. Each origin's layouts
  // carry one stamp, so a layout sent again is stale by it.
  peer_link::RemoteLayout layout(const std::string& origin, const std::string& via, bool far_online) const {
    auto screen = [](wire::LayoutScreenId id, const std::string& device, std::int32_t x, bool online) {
      wire::LayoutScreen s = screen_layout::testing::wire_screen(std::move(id), device, device, x, 0);
      s.online = online;
      return s;
    };
    peer_link::RemoteLayout e;
    e.device_id = origin;
    e.addr = kAddrs.at(origin);
    e.layout_version = 1'800'000'000'000;
    e.layout_source_id = std::hash<std::string>{}(origin);
    const std::string& here = state->config.device_id;
    using screen_layout::testing::wire_local, screen_layout::testing::wire_peer;
    e.screens = {screen(wire_local(), origin, 1920, true),
                 screen(wire_peer(here, SocketAddr::v4(192, 0, 2, 1, 19877)), here, 0, true),
                 screen(wire_peer("dev-far", kAddrs.at("dev-far")), "dev-far", 3840, far_online)};
    e.via = kAddrs.at(via);
    e.via_device = via;
    return e;
  }

  peer_link::Reach& reach() { return state->net->reach; }

  // The reader of `link` takes in a message `origin` sent `relays` relays
  // before (none: the link's peer is the origin).
  void note(const std::string& link, const std::string& origin, unsigned relays, const wire::Message& m) {
    if (relays > 0) {
      wire::Routed env;
      env.origin_device_id = origin;
      env.origin_seq = seq;
      env.origin_addr = kAddrs.at(origin);
      env.ttl = static_cast<std::uint8_t>(wire::kRoutedTtl - relays);
      peer_link::note_envelope(reach(), link, state->config.device_id, env, peer_link::kMaxOriginLength);
    }
    (void)peer_link::note_delivered(reach(), origin, m);
  }

  static wire::ScreenLayout wire_layout(const peer_link::RemoteLayout& e) {
    return wire::ScreenLayout{e.layout_version, e.layout_source_id, e.screens, e.deleted, e.recent};
  }

  bool far_online() const {
    const auto* n = screen_layout::find_peer_node(state->layout.screens, "dev-far", kAddrs.at("dev-far"));
    return n != nullptr && n->online;
  }

  std::uint64_t share_version = 1'800'000'000'000;
  std::uint64_t seq = 0;
};

TEST_F(UnreachedScreens, AMachineKnownOnlyThroughPeersIsOnlineWhileALinkStillReachesIt) {
  using S = Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool online;
  };
  const Case cases[] = {
      {"its state relayed by a linked peer", {{S::Link, "dev-b"}, {S::Relay, "dev-b", true}}, true},
      {"the only peer that reached it leaves",
       {{S::Link, "dev-b"}, {S::Relay, "dev-b", true}, {S::Unlink, "dev-b"}},
       false},
      {"another linked peer's own layout listing it online keeps nothing",
       {{S::Link, "dev-b"}, {S::Link, "dev-c"}, {S::Relay, "dev-b", true}, {S::OwnLayout, "dev-c", true},
        {S::Unlink, "dev-b"}},
       false},
      {"another linked peer linked to it too",
       {{S::Link, "dev-b"}, {S::Link, "dev-c"}, {S::Relay, "dev-b", true}, {S::Relay, "dev-c", true},
        {S::Unlink, "dev-b"}},
       true},
      {"the peer linked to it lets go while another that heard of it through that peer stays",
       {{S::Link, "dev-b"}, {S::Link, "dev-c"}, {S::Relay, "dev-b", true}, {S::RelayLonger, "dev-c", true},
        {S::OwnLayout, "dev-c", true}, {S::OwnLayout, "dev-b", false}},
       false},
      {"the peer's own layout no longer lists it online, under a stamp already held",
       {{S::Link, "dev-b"}, {S::OwnLayout, "dev-b", true}, {S::Relay, "dev-b", true}, {S::OwnLayout, "dev-b", false}},
       false},
      {"another machine's layout relayed by the peer takes back nothing",
       {{S::Link, "dev-b"}, {S::Relay, "dev-b", true}, {S::RelayedLayout, "dev-b", false}},
       true},
      {"its state relayed offline", {{S::Link, "dev-b"}, {S::Relay, "dev-b", true}, {S::Relay, "dev-b", false}}, false},
      {"a peer's layout listing it online does not bring it online",
       {{S::Link, "dev-b"}, {S::OwnLayout, "dev-b", true}},
       false},
      {"linked here itself, it stays when a peer that relayed its state leaves",
       {{S::Link, "dev-b"}, {S::Link, "dev-far"}, {S::Relay, "dev-b", true}, {S::Unlink, "dev-b"}},
       true},
      {"after a restart", {{S::Link, "dev-b"}, {S::Relay, "dev-b", true}, {S::Restart, ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(*inputs.paths.screen_layout);
    start();
    for (const auto& step : c.steps) run(step);
    EXPECT_EQ(far_online(), c.online);
  }
}

}  // namespace
}  // namespace pondrel::core::testing
