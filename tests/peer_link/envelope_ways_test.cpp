// Where an envelope goes, for the core that sends it and for each core that
// relays it: input and control over every way to a far machine that
// answers, a stream's pieces over one way that stays while its data flows
// and moves when that way stops answering.
#include <gtest/gtest.h>

#include <algorithm>

#include "peer_link/envelope_ways.hpp"
#include "peer_link/outbound_queue.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;

const SocketAddr kLinkB = SocketAddr::v4(127, 0, 0, 2, 19877);
const SocketAddr kLinkC = SocketAddr::v4(127, 0, 0, 3, 19877);
const SocketAddr kLinkD = SocketAddr::v4(127, 0, 0, 4, 19877);

// This core, dev-a, linked to B, C and D; a far machine behind some of them.
struct Links {
  PeerTable peers;
  std::vector<OutboundReceiver> queues;
  ManualClock clock;
  Reach reach{clock};
  Links() {
    for (const auto& [addr, device] : {std::pair{kLinkB, "dev-b"}, std::pair{kLinkC, "dev-c"}, std::pair{kLinkD, "dev-d"}}) {
      auto [s, r] = make_outbound_queue();
      PeerEntry e;
      e.device_id = device;
      e.outbound_sender = std::move(s);
      peers.register_connection(addr, std::move(e), "dev-a");
      queues.push_back(std::move(r));
    }
  }
  std::vector<SocketAddr> ways(const std::optional<std::string>& target, const wire::Message& inner,
                               const std::optional<SocketAddr>& from = std::nullopt) {
    auto out = envelope_ways(peers, &reach, target, inner, from);
    std::sort(out.begin(), out.end());
    return out;
  }
};

const wire::Message kInput = wire::KeyPress{4};
const wire::Message kStreamPiece = wire::ClipTextChunk{7, 0, {1, 2, 3}};

TEST(EnvelopeWays, EachKindOfEnvelopeTakesItsWays) {
  struct Case {
    const char* name;
    std::optional<std::string> target;
    wire::Message inner;
    // The far machine's envelopes over these links, by their relays.
    std::vector<std::pair<std::string, unsigned>> heard;
    // These links heard nothing since then for 6 s.
    std::vector<std::string> quiet;
    std::optional<SocketAddr> from;
    std::vector<SocketAddr> ways;
  };
  const Case cases[] = {
      {"for every core: every link", std::nullopt, wire::ScreenShareState{}, {}, {}, std::nullopt, {kLinkB, kLinkC, kLinkD}},
      {"... but the one it came on", std::nullopt, wire::ScreenShareState{}, {}, {}, kLinkC, {kLinkB, kLinkD}},
      {"a machine linked here: its link alone", "dev-c", kInput, {}, {}, std::nullopt, {kLinkC}},
      {"... never back to it", "dev-c", kInput, {}, {}, kLinkC, {}},
      {"a far machine no link knows of: every link", "dev-far", kInput, {}, {}, std::nullopt, {kLinkB, kLinkC, kLinkD}},
      {"input: every way to it", "dev-far", kInput, {{"dev-b", 1}, {"dev-d", 1}}, {}, std::nullopt, {kLinkB, kLinkD}},
      {"... a longer one too", "dev-far", kInput, {{"dev-b", 1}, {"dev-d", 3}}, {}, std::nullopt, {kLinkB, kLinkD}},
      {"... but one that stopped answering", "dev-far", kInput, {{"dev-b", 1}, {"dev-d", 1}}, {"dev-b"}, std::nullopt,
       {kLinkD}},
      {"... all of them when none answers", "dev-far", kInput, {{"dev-b", 1}, {"dev-d", 1}}, {"dev-b", "dev-d"},
       std::nullopt, {kLinkB, kLinkD}},
      {"... never back over the link it came on", "dev-far", kInput, {{"dev-b", 1}, {"dev-d", 1}}, {}, kLinkD, {kLinkB}},
      {"... and with no other way, every other link", "dev-far", kInput, {{"dev-d", 1}}, {}, kLinkD, {kLinkB, kLinkC}},
      {"a stream's piece: one way, the fewest relays", "dev-far", kStreamPiece, {{"dev-b", 2}, {"dev-d", 1}}, {},
       std::nullopt, {kLinkD}},
      {"... of equals the first by name", "dev-far", kStreamPiece, {{"dev-d", 1}, {"dev-b", 1}}, {}, std::nullopt, {kLinkB}},
      {"... one that answers before one that does not", "dev-far", kStreamPiece, {{"dev-b", 1}, {"dev-d", 1}}, {"dev-b"},
       std::nullopt, {kLinkD}},
      {"... never back over the link it came on", "dev-far", kStreamPiece, {{"dev-b", 1}, {"dev-d", 1}}, {}, kLinkB, {kLinkD}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Links n;
    std::uint64_t seq = 0;
    for (const auto& [link, relays] : c.heard) n.reach.heard(link, "dev-far", std::nullopt, ++seq, relays);
    if (!c.quiet.empty()) {
      n.clock.advance(6s);
      for (const auto& [link, relays] : c.heard)
        if (std::ranges::find(c.quiet, link) == c.quiet.end()) n.reach.link_heard(link);
    }
    EXPECT_EQ(n.ways(c.target, c.inner, c.from), c.ways);
  }
}

// A stream goes back the way the machine's asking came, and stays on its way
// while its data flows, whatever way the machine's next message takes; a
// way that stops answering is left at once, even mid-stream.
TEST(EnvelopeWays, AStreamKeepsItsWayWhileItFlowsAndLeavesAWayThatStopsAnswering) {
  Links n;
  n.reach.heard("dev-b", "dev-far", std::nullopt, 1, 1);
  n.reach.heard("dev-d", "dev-far", std::nullopt, 1, 1);
  n.reach.brought_first("dev-d", "dev-far");
  EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkD}) << "the way its asking came";

  n.reach.brought_first("dev-b", "dev-far");
  for (int i = 0; i < 5; ++i) {
    n.clock.advance(500ms);
    n.reach.link_heard("dev-b");
    n.reach.link_heard("dev-d");
    EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkD}) << "mid-stream, piece " << i;
  }
  n.clock.advance(1500ms);
  n.reach.link_heard("dev-b");
  n.reach.link_heard("dev-d");
  EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkB}) << "a new stream, the latest asking's way";

  // B stops answering in the middle of the next stream: a piece waiting
  // for room on B leaves it, and the rest take D.
  for (int i = 0; i < 12; ++i) {
    n.clock.advance(500ms);
    n.reach.link_heard("dev-d");
    n.reach.heard("dev-d", "dev-far", std::nullopt, 2 + i, 1);
    EXPECT_EQ(n.reach.leaves_way("dev-far", "dev-b"), i >= 10) << "piece " << i;
    const auto expected = i < 10 ? kLinkB : kLinkD;
    EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{expected}) << "piece " << i;
  }
  EXPECT_FALSE(n.reach.leaves_way("dev-far", "dev-d"));
  // B's word is still fresh but B does not answer: the stream stays on D
  // once B answers again, until it pauses.
  n.reach.link_heard("dev-b");
  EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkD});
}

// A peer that says it had a far machine's envelope with no relay at all (a
// ttl only the machine itself may send) counts for one relay, like a peer
// linked to it: the machine's input and control still take every honest way
// too, and a stream the way the machine's asking came.
TEST(EnvelopeWays, APeerThatLiesAboutItsRelaysTakesNoMachineFromItsHonestWays) {
  for (const std::uint8_t ttl : {wire::kRoutedTtl, std::uint8_t(wire::kRoutedTtl - 1)}) {
    SCOPED_TRACE(static_cast<int>(ttl));
    Links n;
    wire::Routed honest;
    honest.origin_device_id = "dev-far";
    honest.origin_seq = 10;
    honest.ttl = wire::kRoutedTtl - 1;
    note_envelope(n.reach, "dev-b", "dev-a", honest, 64);
    wire::Routed forged = honest;
    forged.origin_seq = 1'000'000;
    forged.ttl = ttl;
    note_envelope(n.reach, "dev-d", "dev-a", forged, 64);
    EXPECT_EQ(n.ways("dev-far", kInput), (std::vector<SocketAddr>{kLinkB, kLinkD}));
    // Not fewer relays than the honest way: of equals, the first by name.
    EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkB});
    n.clock.advance(2s);
    n.reach.link_heard("dev-b");
    n.reach.link_heard("dev-d");
    n.reach.brought_first("dev-d", "dev-far");
    n.reach.brought_first("dev-b", "dev-far");
    EXPECT_EQ(n.ways("dev-far", kStreamPiece), std::vector<SocketAddr>{kLinkB});
  }
}

}  // namespace
}  // namespace pondrel::peer_link
