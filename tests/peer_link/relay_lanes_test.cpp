// What a core relays, over a network state whose peers are plain queues the
// test reads or leaves unread (a peer that stopped reading): what one peer
// does not take waits for it alone, in order, within its lanes' bounds, and
// goes when its link does.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "crypto/share_credentials.hpp"
#include "peer_link/net_state.hpp"
#include "peer_link/relay_lanes.hpp"
#include "peer_link/run_coro.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"
#include "wire/routed.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using pondrel::testing::wait_until;

const SocketAddr kQuick = SocketAddr::v4(127, 0, 0, 3, 19877);

// Small, so that a few envelopes fill a lane.
constexpr RelayBounds kBounds{LaneBounds{8, 100 * 1024, 2, 1024}, LaneBounds{4, 1024 * 1024, 2, 1024}};
// Where envelopes come from when it does not matter: no peer's link.
const SocketAddr kAway = SocketAddr::v4(127, 0, 0, 99, 19877);

wire::Message data_chunk(std::uint32_t seq, std::size_t bytes = 100) {
  return wire::ClipTextChunk{7, seq, std::vector<std::uint8_t>(bytes, 'x')};
}

struct Peer {
  OutboundSender tx;
  OutboundReceiver rx;
};

class RelayLanesTest : public ::testing::Test {
 protected:
  RelayLanesTest() {
    CoreChannels channels;
    std::tie(channels.event_sender, channels.event_receiver) = channel::make_channel<CoreEvent>(0);
    channels.incoming = IncomingOutlet(channel::make_channel<wire::IncomingPeerMessage>(0).first);
    auto credentials =
        std::make_shared<crypto::ShareCredentialsStore>(crypto::ShareCredentials::make("desk", std::string("pw")));
    net_ = std::make_shared<NetState>("dev-a", "dev-a", std::move(channels), std::move(credentials), CancelSignal(), 1);
    net_->executor = io_.get_executor();
    relay_ = std::make_shared<RelayLanes>(io_.get_executor(), net_, kBounds, clock_);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~RelayLanesTest() override {
    net_->stop.fire();
    for (auto& [addr, peer] : peers_) peer.rx.close();
    work_.reset();
    for (auto& t : threads_) t.join();
  }

  Peer& link(const SocketAddr& addr) {
    Peer& p = peers_[addr];
    std::tie(p.tx, p.rx) = make_outbound_queue();
    PeerEntry e;
    e.device_id = "dev-" + addr.to_string();
    e.outbound_sender = p.tx;
    EXPECT_EQ(net_->peer_table.register_connection(addr, std::move(e), "dev-a"), Registration::Registered);
    return p;
  }
  // A peer that reads nothing, its queue holding `held` messages.
  Peer& stalled(const SocketAddr& addr, std::size_t held, const wire::Message& filler) {
    Peer& p = link(addr);
    for (std::size_t i = 0; i < held; ++i) EXPECT_TRUE(p.tx.try_send(filler).ok());
    return p;
  }

  // An envelope from dev-b, each with a sequence of its own.
  wire::Routed envelope(const wire::Message& inner, std::optional<std::string> target = "dev-c") {
    wire::EnvelopeOrigin origin{"dev-b", 0, &seq_, [] { return std::optional<std::string>("127.0.0.1"); }};
    return wire::wrap_routed(origin, inner, std::move(target));
  }
  // An envelope from dev-b for dev-c into the lanes of `to`.
  void relay(const std::vector<SocketAddr>& to, const wire::Message& inner) {
    relay_->relay(to, envelope(inner), inner);
  }
  // The device of the peer linked at addr.
  static std::string device_of(const SocketAddr& addr) { return "dev-" + addr.to_string(); }

  // What the peer was sent, unwrapped, until `count` came or none comes.
  static std::vector<wire::Message> read(Peer& p, std::size_t count) {
    std::vector<wire::Message> got;
    while (got.size() < count) {
      auto r = p.rx.recv_blocking_for(5s);
      if (!r.item) break;
      auto inner = wire::decode_routed_payload(*r.item);
      got.push_back(inner ? std::move(*inner) : std::move(*r.item));
    }
    return got;
  }

  // Starts a task that passes on `count` chunks of stream `id` for the
  // peer at `to`, read from the link of `from`, as that link's reader does;
  // `fed` is set once all are passed on.
  void feed(const SocketAddr& to, std::uint32_t count, std::atomic<bool>& fed, const SocketAddr& from = kAway,
            std::uint64_t id = 7) {
    asio::co_spawn(
        io_,
        [this, to, count, &fed, from, id]() -> asio::awaitable<void> {
          for (std::uint32_t seq = 0; seq < count; ++seq) {
            const wire::Message inner = wire::ClipTextChunk{id, seq, std::vector<std::uint8_t>(100, 'x')};
            const wire::Routed env = envelope(inner, device_of(to));
            co_await relay_->pass_on(from, env, inner);
          }
          fed = true;
        },
        asio::detached);
  }

  ManualClock clock_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::shared_ptr<NetState> net_;
  std::shared_ptr<RelayLanes> relay_;
  std::map<SocketAddr, Peer> peers_;
  std::atomic<std::uint64_t> seq_{1};
  std::vector<std::thread> threads_;
};

// A stream relayed to two peers, one of which has no room for data (its
// queue holds 48 messages, past a chunk's headroom): the other gets all of
// it at once; a key relayed behind the stream still reaches the slow peer's
// queue at once; and once the slow peer reads, it gets its stream whole and
// in order.
TEST_F(RelayLanesTest, WhatAPeerDoesNotTakeWaitsForItAloneAndInOrder) {
  const SocketAddr slow_addr = SocketAddr::v4(127, 0, 0, 2, 19877);
  Peer& slow = stalled(slow_addr, 48, data_chunk(0));
  Peer& quick = link(kQuick);
  relay({slow_addr, kQuick}, wire::ClipTextStart{7, 600, 1});
  for (std::uint32_t seq = 0; seq < 6; ++seq) relay({slow_addr, kQuick}, data_chunk(seq));
  relay({slow_addr, kQuick}, wire::ClipTextEnd{7});
  relay({slow_addr, kQuick}, wire::KeyPress{4});

  // The key takes a lane of its own: it may come anywhere in the stream.
  auto got = read(quick, 9);
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(std::erase_if(got, [](const wire::Message& m) { return std::holds_alternative<wire::KeyPress>(m); }), 1u);
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextStart>(got.front()));
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextEnd>(got.back()));

  // The key is on the slow peer's queue behind its filler; the stream waits.
  EXPECT_TRUE(wait_until([&] { return slow.tx.queued() == 49; })) << slow.tx.queued();
  EXPECT_TRUE(wait_until([&] { return relay_->queued(slow_addr) == 8; })) << relay_->queued(slow_addr);

  const auto rest = read(slow, 48 + 9);
  ASSERT_EQ(rest.size(), 57u);
  std::vector<wire::Message> relayed(rest.begin() + 48, rest.end());
  EXPECT_TRUE(std::holds_alternative<wire::KeyPress>(relayed.front()));
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextStart>(relayed[1]));
  for (std::uint32_t seq = 0; seq < 6; ++seq) {
    auto* c = std::get_if<wire::ClipTextChunk>(&relayed[2 + seq]);
    ASSERT_NE(c, nullptr) << seq;
    EXPECT_EQ(c->seq, seq);
  }
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextEnd>(relayed.back()));
  EXPECT_TRUE(wait_until([&] { return relay_->queued(slow_addr) == 0; }));
}

// A peer whose queue is full for a while (a busy one, not a gone one) loses
// nothing its lanes hold: each envelope waits for a place however long that
// takes (the queue's own brief wait would have dropped them at once here),
// and all come, in order, once the peer reads.
TEST_F(RelayLanesTest, ARelayedMessageWaitsForAPlaceWhileItsPeerLives) {
  net_->qos.wait_for_space = 1ms;
  const SocketAddr addr = SocketAddr::v4(127, 0, 0, 4, 19877);
  Peer& busy = stalled(addr, 128, wire::Heartbeat{});
  for (std::uint32_t key = 1; key <= 4; ++key) relay({addr}, wire::KeyPress{key});
  EXPECT_FALSE(wait_until([&] { return relay_->queued(addr) < 4; }, 200ms)) << relay_->queued(addr);
  const auto got = read(busy, 128 + 4);
  ASSERT_EQ(got.size(), 132u);
  for (std::uint32_t key = 1; key <= 4; ++key) {
    auto* k = std::get_if<wire::KeyPress>(&got[127 + key]);
    ASSERT_NE(k, nullptr) << key;
    EXPECT_EQ(k->code, key);
  }
}

// A peer that reads nothing keeps what its lanes hold up to their bounds;
// past them each envelope is dropped with a line that names the peer and
// the lane, never the content. Releases take the kept places past the rest
// lane's bound (behind a release that waits for room, as releases do), and
// the starts and ends of streams those past the data lane's: a peer that
// lost chunks still learns that the stream ended, and asks again.
TEST_F(RelayLanesTest, WhatWaitsForAPeerIsBoundedPerLane) {
  struct Push {
    wire::Message inner;
    std::size_t times;
  };
  struct Case {
    const char* name;
    std::size_t queue_holds;  // no room for data from 48, for anything at 128
    std::vector<Push> pushes;
    std::size_t kept;
    std::size_t dropped;
    const char* lane;
  };
  const Case cases[] = {
      {"data, by messages", 48, {{data_chunk(0), 12}}, 8, 4, "data"},
      {"data, by bytes", 48, {{data_chunk(0, 16 * 1024), 10}}, 6, 4, "data"},
      {"data, a stream's start and end in the kept places",
       48,
       {{data_chunk(0), 8}, {wire::ClipTextStart{8, 100, 1}, 1}, {data_chunk(0), 2}, {wire::ClipTextEnd{7}, 2}},
       10,
       3,
       "data"},
      {"rest, past the bound", 128, {{wire::KeyRelease{1}, 1}, {wire::KeyPress{2}, 5}}, 4, 2, "rest"},
      {"rest, releases in the kept places",
       128,
       {{wire::KeyRelease{1}, 1}, {wire::KeyPress{2}, 5}, {wire::KeyRelease{2}, 3}},
       6,
       3,
       "rest"},
  };
  std::uint8_t host = 10;
  for (const auto& c : cases) {
    pondrel::testing::LogCapture log("warn");
    // A peer of its own per case: each peer's lines are counted apart.
    const SocketAddr addr = SocketAddr::v4(127, 0, 0, host++, 19877);
    stalled(addr, c.queue_holds, wire::Heartbeat{});
    for (const auto& p : c.pushes)
      for (std::size_t i = 0; i < p.times; ++i) relay({addr}, p.inner);
    EXPECT_EQ(relay_->queued(addr), c.kept) << c.name;
    const std::string line =
        "[net:route] peer not taking relayed messages; dropping addr=" + addr.to_string() + " lane=" + c.lane;
    EXPECT_EQ(log.count(line), c.dropped) << c.name << "\n" << log.text();
    EXPECT_FALSE(log.contains("xxxx")) << c.name;
  }
}

// The slow peer's link ends, or the network stops, while its lanes hold
// envelopes: what waited for it goes at once, without a line each (only
// the one being delivered may have its line), and the other peer is not
// held by any of it.
TEST_F(RelayLanesTest, WhatWaitedForAPeerGoesWhenItsLinkEndsOrTheNetworkStops) {
  enum class End { Link, Stop };
  std::uint8_t host = 20;
  for (End end : {End::Link, End::Stop}) {
    pondrel::testing::LogCapture log("warn");
    const SocketAddr addr = SocketAddr::v4(127, 0, 0, host++, 19877);
    Peer& slow = stalled(addr, 128, wire::Heartbeat{});
    relay({addr}, wire::KeyRelease{1});
    for (std::uint32_t seq = 0; seq < 4; ++seq) relay({addr}, data_chunk(seq));
    relay({addr}, wire::KeyPress{2});
    ASSERT_EQ(relay_->queued(addr), 6u);
    if (end == End::Stop) {
      net_->stop.fire();
      // At most the two being delivered are left, and nothing more is kept.
      EXPECT_LE(relay_->queued(addr), 2u);
      relay({addr}, wire::KeyPress{3});
      EXPECT_LE(relay_->queued(addr), 2u);
    }
    // The peer's writer ends: its queue closes.
    slow.rx.close();
    EXPECT_TRUE(wait_until([&] { return relay_->queued(addr) == 0; })) << relay_->queued(addr);
    EXPECT_LE(log.lines().size(), 2u) << log.text();
    if (end == End::Stop) continue;
    Peer& quick = link(kQuick);
    relay({addr, kQuick}, wire::KeyPress{5});
    const auto got = read(quick, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<wire::KeyPress>(got.front()));
  }
}

// A stream relayed to a peer that takes it, only slower than the link it
// comes on (here: not until the test reads), holds that link's reader at
// half the data lane: the peer gets it whole and in order, nothing is
// dropped. A peer that took nothing for a second holds the reader no more:
// its lane fills and what is past its bounds is dropped with its line.
TEST_F(RelayLanesTest, RelayedDataGoesAtThePaceOfAPeerThatTakesItButWaitsForNoneThatTakesNothing) {
  pondrel::testing::LogCapture log("warn");
  const SocketAddr taking_addr = SocketAddr::v4(127, 0, 0, 30, 19877);
  Peer& taking = link(taking_addr);
  std::atomic<bool> fed{false};
  feed(taking_addr, 200, fed);
  // Its queue has no more room for data, and its lane holds half its bounds.
  EXPECT_TRUE(wait_until([&] { return taking.tx.queued() >= 48 && relay_->queued(taking_addr) >= 4; }))
      << taking.tx.queued() << " " << relay_->queued(taking_addr);
  EXPECT_FALSE(fed);
  const auto got = read(taking, 200);
  ASSERT_EQ(got.size(), 200u) << log.text();
  for (std::uint32_t seq = 0; seq < 200; ++seq) {
    auto* c = std::get_if<wire::ClipTextChunk>(&got[seq]);
    ASSERT_NE(c, nullptr) << seq;
    EXPECT_EQ(c->seq, seq);
  }
  EXPECT_TRUE(wait_until([&] { return fed.load(); }));
  EXPECT_EQ(log.count("dropping addr="), 0u) << log.text();

  const SocketAddr stalled_addr = SocketAddr::v4(127, 0, 0, 31, 19877);
  stalled(stalled_addr, 48, data_chunk(0));
  std::atomic<bool> stalled_fed{false};
  feed(stalled_addr, 20, stalled_fed);
  // It took nothing yet, and its lane began just now: the reader waits.
  EXPECT_TRUE(wait_until([&] { return relay_->queued(stalled_addr) == 4; }));
  EXPECT_FALSE(wait_until([&] { return stalled_fed.load(); }, 200ms));
  clock_.advance(1s);
  EXPECT_TRUE(wait_until([&] { return stalled_fed.load(); }));
  EXPECT_EQ(relay_->queued(stalled_addr), 8u);
  EXPECT_EQ(log.count("dropping addr=" + stalled_addr.to_string() + " lane=data"), 12u) << log.text();
}


// Where the hub passes on an envelope read from X's link, with X, Y and Z
// linked: to its target alone when the target is linked here, nowhere when
// the target is X itself, and to every peer but X for a broadcast or a
// target reached only through others. A peer it is not passed to gets
// nothing in its lanes or its queue.
TEST_F(RelayLanesTest, AnEnvelopeGoesToItsTargetAloneWhenTheTargetIsLinkedHere) {
  const SocketAddr x = SocketAddr::v4(127, 0, 0, 40, 19877);
  const SocketAddr y = SocketAddr::v4(127, 0, 0, 41, 19877);
  const SocketAddr z = SocketAddr::v4(127, 0, 0, 42, 19877);
  for (const auto& addr : {x, y, z}) link(addr);
  struct Case {
    const char* name;
    SocketAddr from;
    std::optional<std::string> target;
    wire::Message inner;
    std::vector<SocketAddr> reaches;
  };
  const Case cases[] = {
      {"data for a linked target", x, device_of(y), data_chunk(0), {y}},
      {"input for a linked target", x, device_of(z), wire::KeyPress{3}, {z}},
      {"for the peer it came from", x, device_of(x), data_chunk(1), {}},
      {"for a machine beyond the peers", x, "dev-far", data_chunk(2), {y, z}},
      {"a broadcast", y, std::nullopt, wire::ClipTextOffer{5, 10, 1}, {x, z}},
      {"from a link that is gone, for a linked target", kAway, device_of(z), data_chunk(3), {z}},
  };
  for (const auto& c : cases) {
    const wire::Routed env = envelope(c.inner, c.target);
    pondrel::test::run_coro(relay_->pass_on(c.from, env, c.inner));
    for (const auto& addr : {x, y, z}) {
      Peer& p = peers_[addr];
      const bool reached = std::ranges::find(c.reaches, addr) != c.reaches.end();
      if (!reached) {
        // A lane counts what it hands on until the hand-over returns, which
        // may be after the peer read it in the case before: the count
        // settles at 0 unless something came for this peer, which nobody
        // reads here.
        EXPECT_TRUE(wait_until([&] { return relay_->queued(addr) + p.tx.queued() == 0; }))
            << c.name << ": " << addr.to_string() << " holds " << relay_->queued(addr) + p.tx.queued();
        continue;
      }
      const auto got = read(p, 1);
      ASSERT_EQ(got.size(), 1u) << c.name << ": " << addr.to_string();
      EXPECT_EQ(got.front().index(), c.inner.index()) << c.name;
    }
  }
}

// This core did not run for 5 s: what its links brought meanwhile is read
// in one burst as it runs again. A key or button that went down, or the
// wheel, is not passed on to the machine it was for (its user typed it
// seconds ago); releases and moves are, and so is what came once the core
// ran again.
TEST_F(RelayLanesTest, InputThatWaitedHereThroughAStallIsNotPassedOn) {
  const SocketAddr x = SocketAddr::v4(127, 0, 0, 60, 19877);
  const SocketAddr y = SocketAddr::v4(127, 0, 0, 61, 19877);
  link(x);
  Peer& target = link(y);
  net_->stall = std::make_shared<StallWatch>(clock_);
  const auto before = clock_.now();
  clock_.advance(5s);
  const auto pass = [&](const wire::Message& inner, Clock::Instant since) {
    pondrel::test::run_coro(relay_->pass_on(x, envelope(inner, device_of(y)), inner, since));
  };
  for (const wire::Message& m : std::vector<wire::Message>{wire::KeyPress{4}, wire::MousePress{0}, wire::Scroll{0, 120},
                                                           wire::KeyRelease{4}, wire::MouseMove{5, 6}})
    pass(m, before);
  const auto after = clock_.now();
  clock_.advance(300ms);
  pass(wire::KeyPress{5}, after);
  const auto got = read(target, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], wire::Message(wire::KeyRelease{4}));
  EXPECT_EQ(got[1], wire::Message(wire::MouseMove{5, 6}));
  EXPECT_EQ(got[2], wire::Message(wire::KeyPress{5}));
  // Settles once the lane's last hand-over returns; more would stay.
  EXPECT_TRUE(wait_until([&] { return relay_->queued(y) + target.tx.queued() == 0; }));
}

// Two streams cross at the hub: one from X's link for Y, one from Y's link
// for Z, Y and Z each taking a message about every millisecond. Each goes
// at its own target's pace: Z gets Y's stream whole and in order, and
// nothing of X's, long before X's far longer stream is through; a relay
// that gave Z copies of X's stream kept Z's lane full and Y's stream
// waiting until X's had ended.
TEST_F(RelayLanesTest, TwoStreamsCrossingAtTheHubEachGoAtTheirOwnTargetsPace) {
  const SocketAddr x = SocketAddr::v4(127, 0, 0, 50, 19877);
  const SocketAddr y = SocketAddr::v4(127, 0, 0, 51, 19877);
  const SocketAddr z = SocketAddr::v4(127, 0, 0, 52, 19877);
  link(x);
  Peer& py = link(y);
  Peer& pz = link(z);
  std::atomic<bool> leaving{false};
  // What a peer took, unwrapped, at a message a millisecond.
  const auto slow_reader = [&](Peer& p, std::vector<wire::Message>& got) {
    return std::thread([&] {
      while (!leaving) {
        auto r = p.rx.recv_blocking_for(20ms);
        if (!r.item) continue;
        auto inner = wire::decode_routed_payload(*r.item);
        if (inner) got.push_back(std::move(*inner));
        std::this_thread::sleep_for(1ms);
      }
    });
  };
  std::vector<wire::Message> on_y, on_z;
  std::thread ry = slow_reader(py, on_y);
  std::thread rz = slow_reader(pz, on_z);
  std::atomic<bool> long_fed{false}, short_fed{false};
  feed(y, 3000, long_fed, x, 1);
  feed(z, 100, short_fed, y, 2);
  EXPECT_TRUE(wait_until([&] { return short_fed.load(); }, 20s));
  EXPECT_FALSE(long_fed) << "the long stream was through first";
  EXPECT_TRUE(wait_until([&] { return long_fed.load(); }, 60s));
  EXPECT_TRUE(wait_until([&] { return relay_->queued(y) + relay_->queued(z) + py.tx.queued() + pz.tx.queued() == 0; }));
  leaving = true;
  ry.join();
  rz.join();
  ASSERT_EQ(on_z.size(), 100u);
  for (std::uint32_t seq = 0; seq < 100; ++seq) {
    auto* c = std::get_if<wire::ClipTextChunk>(&on_z[seq]);
    ASSERT_NE(c, nullptr) << seq;
    EXPECT_EQ(c->id, 2u);
    EXPECT_EQ(c->seq, seq);
  }
  ASSERT_EQ(on_y.size(), 3000u);
  for (std::uint32_t seq = 0; seq < 3000; ++seq) EXPECT_EQ(std::get<wire::ClipTextChunk>(on_y[seq]).seq, seq);
}

}  // namespace
}  // namespace pondrel::peer_link
