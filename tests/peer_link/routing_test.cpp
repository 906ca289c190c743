#include <gtest/gtest.h>

#include <algorithm>

#include "peer_link/reach.hpp"
#include "peer_link/routed_relay.hpp"
#include "peer_link/routing.hpp"
#include "peer_link/run_coro.hpp"
#include "support/log_capture.hpp"
#include "wire/codec.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {
namespace {

using test::run_coro;
using namespace std::chrono_literals;

const SocketAddr kB = SocketAddr::v4(127, 0, 0, 2, 19877);
const SocketAddr kC = SocketAddr::v4(127, 0, 0, 3, 19877);
const SocketAddr kGone = SocketAddr::v4(127, 0, 0, 9, 19877);

struct Net {
  PeerTable peers;
  std::atomic<std::uint16_t> listen_port{19877};
  std::atomic<std::uint64_t> origin_seq{100};
  std::map<SocketAddr, OutboundReceiver> queues;
  RouteContext ctx;
  Net() {
    ctx.peers = &peers;
    ctx.local_device_id = "dev-a";
    ctx.listen_port = &listen_port;
    ctx.origin_seq = &origin_seq;
    ctx.probe_local_address = [] { return std::optional<std::string>("127.0.0.1"); };
    add(kB, "dev-b");
    add(kC, "dev-c");
  }
  void add(const SocketAddr& addr, const std::string& device) {
    auto [s, r] = make_outbound_queue();
    PeerEntry e;
    e.device_id = device;
    e.outbound_sender = std::move(s);
    peers.register_connection(addr, std::move(e), "dev-a");
    queues[addr] = std::move(r);
  }
  std::vector<wire::Message> taken(const SocketAddr& addr) {
    std::vector<wire::Message> out;
    for (;;) {
      auto r = queues[addr].try_recv();
      if (r.status != channel::RecvStatus::Item) return out;
      out.push_back(std::move(*r.item));
    }
  }
};

std::optional<wire::Message> inner_of(const wire::Message& m) { return wire::decode_routed_payload(m); }

TEST(Routing, RouteMessagePicksDirectEnvelopeOrDrop) {
  struct Case {
    const char* name;
    SocketAddr addr;
    std::optional<std::string> target;
    bool to_b_direct;
    bool enveloped_to_all;
  };
  const Case cases[] = {
      {"connected, no target: direct", kB, std::nullopt, true, false},
      {"connected, matching target: direct", kB, "dev-b", true, false},
      {"target differs from the entry's device: envelope to every peer", kB, "dev-x", false, true},
      {"unknown address with target: envelope", kGone, "dev-x", false, true},
      {"blank target counts as none: dropped", kGone, "   ", false, false},
  };
  for (const auto& c : cases) {
    Net n;
    run_coro(route_message(n.ctx, c.addr, wire::KeyPress{4}, c.target));
    auto b = n.taken(kB);
    auto cq = n.taken(kC);
    if (c.to_b_direct) {
      ASSERT_EQ(b.size(), 1u) << c.name;
      EXPECT_TRUE(b[0] == wire::Message(wire::KeyPress{4})) << c.name;
      EXPECT_TRUE(cq.empty()) << c.name;
    } else if (c.enveloped_to_all) {
      ASSERT_EQ(b.size(), 1u) << c.name;
      ASSERT_EQ(cq.size(), 1u) << c.name;
      auto& r = std::get<wire::Routed>(b[0]);
      EXPECT_EQ(r.target_device_id, c.target) << c.name;
      EXPECT_EQ(r.ttl, 16) << c.name;
      EXPECT_EQ(r.origin_device_id, "dev-a");
      EXPECT_TRUE(b[0] == cq[0]) << "one envelope, one sequence number";
    } else {
      EXPECT_TRUE(b.empty() && cq.empty()) << c.name;
    }
  }
}

// What the tap's thread may send itself: a move that goes straight onto
// its peer's queue or nowhere, never one that may wait.
TEST(Routing, AMoveIsRoutedAtOnceOnlyWhereItNeverWaits) {
  struct Case {
    const char* name;
    SocketAddr addr;
    std::optional<std::string> target;
    wire::Message message;
    bool done, queued_on_b;
  };
  const Case cases[] = {
      {"connected peer: onto its queue", kB, std::nullopt, wire::MouseMove{1, 2}, true, true},
      {"connected peer, its own device", kB, "dev-b", wire::MouseMove{1, 2}, true, true},
      {"its own device, named with spaces around", kB, " dev-b\t", wire::MouseMove{1, 2}, true, true},
      {"a blank device name names no device", kB, "  ", wire::MouseMove{1, 2}, true, true},
      {"another device: an envelope, left to the route thread", kB, "dev-x", wire::MouseMove{1, 2}, false, false},
      {"a device behind an address nobody holds: an envelope", kGone, "dev-b", wire::MouseMove{1, 2}, false, false},
      {"nobody to send it to: dropped", kGone, std::nullopt, wire::MouseMove{1, 2}, true, false},
      {"a key may wait for room: left to the route thread", kB, std::nullopt, wire::KeyPress{4}, false, false},
  };
  for (const auto& c : cases) {
    Net n;
    EXPECT_EQ(route_move_at_once(n.ctx, c.addr, c.message, c.target), c.done) << c.name;
    auto b = n.taken(kB);
    EXPECT_EQ(b.size(), c.queued_on_b ? 1u : 0u) << c.name;
    if (c.queued_on_b) {
      EXPECT_TRUE(b[0] == c.message) << c.name;
    }
    EXPECT_TRUE(n.taken(kC).empty()) << c.name;
  }
}

// A stream's data for a far machine is one hop to the machine's own
// address, whatever way it takes once it goes: the way of its stream then,
// here the link its asking came over; nothing once no way is left.
TEST(Routing, AFarMachinesStreamTakesItsWayOnlyAsItGoes) {
  const SocketAddr kFar = SocketAddr::v4(127, 0, 0, 7, 19877);
  Net n;
  ManualClock clock;
  Reach reach(clock);
  n.ctx.reach = &reach;
  reach.heard("dev-b", "dev-far", kFar, 1, 1);
  reach.heard("dev-c", "dev-far", kFar, 1, 1);
  reach.brought_first("dev-c", "dev-far");
  const wire::Message chunk = wire::ClipTextChunk{7, 0, {1, 2, 3}};
  auto hops = route_hops(n.ctx, kFar, chunk, "dev-far");
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops[0].to, kFar);
  run_coro(deliver_hop(n.ctx, hops[0].to, std::move(hops[0].message)));
  EXPECT_TRUE(n.taken(kB).empty());
  const auto on_c = n.taken(kC);
  ASSERT_EQ(on_c.size(), 1u);
  EXPECT_EQ(inner_of(on_c[0]), chunk);

  // Input for it takes every way; a stream's data nothing once no link
  // knows of it.
  EXPECT_EQ(route_hops(n.ctx, kFar, wire::KeyPress{4}, "dev-far").size(), 2u);
  reach.link_ended("dev-b");
  reach.link_ended("dev-c");
  hops = route_hops(n.ctx, kFar, chunk, "dev-far");
  ASSERT_EQ(hops.size(), 1u);
  run_coro(deliver_hop(n.ctx, hops[0].to, std::move(hops[0].message)));
  EXPECT_TRUE(n.taken(kB).empty() && n.taken(kC).empty());
}

TEST(Routing, BroadcastWrapsRelayableKindsEvenForDirectPeers) {
  Net n;
  pondrel::testing::LogCapture logs("warn");
  run_coro(broadcast_message(n.ctx, wire::ScreenLayout{5, 6, {}, {}, {}}));
  run_coro(broadcast_message(n.ctx, wire::MouseMove{3, 4}));
  for (const auto& addr : {kB, kC}) {
    auto got = n.taken(addr);
    ASSERT_EQ(got.size(), 1u);
    const auto& r = std::get<wire::Routed>(got[0]);
    EXPECT_FALSE(r.target_device_id);
    EXPECT_EQ(r.origin_addr, SocketAddr::v4(127, 0, 0, 1, 19877));
    EXPECT_TRUE(std::holds_alternative<wire::ScreenLayout>(*inner_of(got[0])));
  }
  EXPECT_TRUE(logs.contains("[net:layout] send routed to=127.0.0.2:19877 source=6 version=5 screens=0 deleted=0 recent=0"));
  EXPECT_TRUE(logs.contains("[net:route] dropping non-relayable broadcast msg=MouseMove dx=3 dy=4"));
}

TEST(Routing, LargeTransfersAreMarkedAndBulkDataWithoutAChannelTakesThePrimary) {
  PeerEntry e;
  wire::ClipFilesOffer offer{7, {}, false};
  offer.files.push_back(wire::ClipFileEntry{11, wire::ClipFileKind::File, {}, "a", "a", 300000, 0});
  offer.files.push_back(wire::ClipFileEntry{12, wire::ClipFileKind::File, {}, "b", "b", 300000, 0});
  EXPECT_FALSE(mark_and_test_bulk(e, offer, true));
  EXPECT_TRUE(e.bulk_batches.contains(7));
  EXPECT_TRUE(e.bulk_file_ids.contains(11) && e.bulk_file_ids.contains(12));
  EXPECT_TRUE(mark_and_test_bulk(e, wire::ClipFileChunk{1, 11, 0, 0, {1}}, true));
  EXPECT_FALSE(mark_and_test_bulk(e, wire::ClipFileChunk{1, 11, 0, 0, {1}}, false));
  EXPECT_TRUE(mark_and_test_bulk(e, wire::ClipFileEnd{1, 11, 0}, true));
  EXPECT_FALSE(e.bulk_file_ids.contains(11));

  // The marking sets forget their oldest ids instead of growing without end.
  for (std::uint64_t id = 0; id < 5000; ++id) mark_and_test_bulk(e, wire::ClipTextStart{id, 600000, 0}, false);
  EXPECT_EQ(e.bulk_text_ids.size(), BoundedIdSet::kDefaultCapacity);

  Net n;
  n.ctx.bulk_switch = true;
  pondrel::testing::LogCapture logs("warn");
  run_coro(deliver_to_peer(n.ctx, kB, wire::ClipText{std::string(600000, 'x')}));
  auto got = n.taken(kB);
  ASSERT_EQ(got.size(), 1u) << "never dropped for want of a bulk channel";
  EXPECT_EQ(std::get<wire::ClipText>(got[0]).data.size(), 600000u);
  EXPECT_FALSE(logs.contains("dropping"));
}

TEST(RoutedRelay, DeliversRelaysOrDropsEachEnvelopeOnce) {
  using Drop = RoutedHandling::Drop;
  auto env = [](std::string origin, std::uint64_t seq, std::uint8_t ttl, std::optional<std::string> target,
                const wire::Message& inner) {
    return wire::Routed{std::move(origin), seq, std::nullopt, ttl, std::move(target), wire::encode_message(inner)};
  };
  struct Case {
    const char* name;
    wire::Routed r;
    Drop drop;
    std::optional<std::uint8_t> relay_ttl;
    bool deliver;
  };
  const wire::Message layout = wire::ScreenLayout{};
  const Case cases[] = {
      {"own envelope back", env("dev-a", 1, 16, std::nullopt, layout), Drop::OwnEnvelope, {}, false},
      {"broadcast: relay and deliver", env("dev-b", 1, 16, std::nullopt, layout), Drop::None, 15, true},
      {"broadcast with ttl 1: deliver only", env("dev-b", 2, 1, std::nullopt, layout), Drop::None, {}, true},
      {"for us: deliver, no relay", env("dev-b", 3, 16, "dev-a", wire::KeyPress{1}), Drop::None, {}, true},
      {"for another, ttl 2: relay with 1", env("dev-b", 4, 2, "dev-c", wire::KeyPress{1}), Drop::None, 1, false},
      {"for another, ttl 1: dropped", env("dev-b", 5, 1, "dev-c", wire::KeyPress{1}), Drop::TtlSpent, {}, false},
      {"broadcast move refused", env("dev-b", 6, 16, std::nullopt, wire::MouseMove{1, 1}), Drop::NonRelayableBroadcast, {},
       false},
      {"ttl above the sender's 16 is capped", env("dev-b", 7, 255, std::nullopt, layout), Drop::None, 15, true},
      {"overlong origin refused", env(std::string(300, 'o'), 8, 16, std::nullopt, layout), Drop::OriginTooLong, {},
       false},
  };
  RoutedSeen seen;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    auto h = handle_routed(c.r, "dev-a", seen, now);
    EXPECT_EQ(h.drop, c.drop) << c.name;
    EXPECT_EQ(h.relay.has_value(), c.relay_ttl.has_value()) << c.name;
    if (h.relay && c.relay_ttl) {
      EXPECT_EQ(h.relay->ttl, *c.relay_ttl) << c.name;
    }
    EXPECT_EQ(h.deliver, c.deliver) << c.name;
  }
}

}  // namespace
}  // namespace pondrel::peer_link
