// The outbound router over stand-in peers whose deliveries the test lets
// through, holds (a peer that stopped reading) or cuts off (its link
// ended), with the engine's real text sender feeding it: what one peer does
// not take holds back nobody else, stays bounded, keeps its order, and goes
// when the link goes or the clipboard stops.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "clipboard_engine/text_transfer.hpp"
#include "clipboard_traffic/outbound_router.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"
#include "wire/codec.hpp"

namespace pondrel::clipboard_traffic {
namespace {

using namespace std::chrono_literals;
using clipboard_engine::kTextChunkSize;
using pondrel::testing::wait_until;

const SocketAddr kSlow = SocketAddr::v4(127, 0, 0, 2, 19877);
const SocketAddr kQuick = SocketAddr::v4(127, 0, 0, 3, 19877);
// A peer whose link is gone and that no other peer relays for.
const SocketAddr kGone = SocketAddr::v4(127, 0, 0, 4, 19877);

// Small bounds, so that a few chunks or texts fill a lane.
constexpr clipboard_engine::StreamCreditBounds kCredit{8 * kTextChunkSize, 2 * kTextChunkSize};
constexpr LaneBounds kLanes{4, 1024 * 1024};

class PeerLanesTest : public ::testing::Test {
 protected:
  struct Peer {
    // What the peer has been sent.
    channel::Sender<wire::Message> tx;
    channel::Receiver<wire::Message> rx;
    // While `hold` is there, a delivery to the peer waits, as one to a
    // peer that reads nothing waits for room in its queue.
    channel::Sender<int> hold;
    channel::Receiver<int> held;
  };

  PeerLanesTest() {
    for (const auto& addr : {kSlow, kQuick}) {
      Peer& peer = peers_[addr];
      std::tie(peer.tx, peer.rx) = channel::make_channel<wire::Message>(0);
      std::tie(peer.hold, peer.held) = channel::make_channel<int>(1);
    }
    peers_.at(kQuick).hold = {};
    auto [tx, rx] = channel::make_channel<clipboard_engine::Outgoing>(clipboard_engine::kClipboardOutboundCapacity);
    outbound_ = clipboard_engine::OutboundSender(std::move(tx), credit_);
    OutboundRouterInputs in;
    in.running = running_;
    in.outbound = std::move(rx);
    in.routes = routes_;
    in.credit = credit_;
    in.stop = stop_;
    in.bounds = kLanes;
    in.delivery.route = [](const RouteEntry& to, wire::Message m) {
      if (to.addr == kGone) return std::vector<peer_link::Hop>{};
      return std::vector<peer_link::Hop>{{to.addr, std::move(m)}};
    };
    in.undelivered = [this](wire::Message m) {
      std::lock_guard lock(undelivered_mutex_);
      undelivered_.push_back(std::move(m));
    };
    in.delivery.broadcast = [](wire::Message m) {
      return std::vector<peer_link::Hop>{{kSlow, m}, {kQuick, m}};
    };
    in.delivery.lanes.deliver = [this](SocketAddr to, wire::Message m) -> asio::awaitable<void> {
      Peer& peer = peers_.at(to);
      co_await peer.held.async_recv();  // at once once the hold is gone
      // Each costs the real link a drop line.
      if (peer.tx.try_send(std::move(m)).status == channel::SendStatus::Closed) ++sent_to_gone_;
    };
    in.delivery.lanes.linked = [this](const SocketAddr& to) { return !peers_.at(to).tx.is_closed(); };
    asio::co_spawn(io_, run_clipboard_outbound_router(std::move(in)), asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~PeerLanesTest() override {
    stop_.fire();
    for (const auto& addr : {kSlow, kQuick}) end_link(addr);
    sends_.clear();  // each waits for its sender, which the stop ended
    outbound_ = {};
    for (auto& t : threads_) t.join();
  }

  void release(const SocketAddr& peer) { peers_.at(peer).hold = {}; }
  void end_link(const SocketAddr& peer) {
    peers_.at(peer).rx.close();
    release(peer);
  }

  // A text transfer this machine sends to the peer, as a request from it set up.
  void route_transfer(std::uint64_t transfer, const SocketAddr& to) {
    std::lock_guard lock(routes_->mutex);
    record_reply_route(routes_->routes[RouteMap::TextTransfers], transfer, to, std::nullopt,
                       system_clock().now());
  }
  // The engine's text sender on a thread of its own.
  std::shared_future<bool> send_text(std::uint64_t transfer, std::size_t chunks, char fill) {
    sends_.push_back(std::async(std::launch::async, [sender = outbound_, transfer, chunks, fill]() mutable {
                       // Its own, gone with the send: the channel closes when the test lets go.
                       auto own = std::move(sender);
                       return clipboard_engine::send_text_stream(own, std::string(chunks * kTextChunkSize, fill),
                                                                 transfer);
                     }).share());
    return sends_.back();
  }
  // Transfer 1, 64 chunks to the slow peer: its lane fills and its sender waits.
  std::shared_future<bool> send_to_slow_peer() {
    route_transfer(1, kSlow);
    return send_text(1, 64, 's');
  }
  void publish(const std::string& text) { ASSERT_TRUE(outbound_.send_blocking(wire::ClipText{text}).ok()); }

  // The next `count` messages the peer was sent (fewer when they do not come).
  std::vector<wire::Message> read(const SocketAddr& from, std::size_t count) {
    std::vector<wire::Message> got;
    while (got.size() < count) {
      auto r = peers_.at(from).rx.recv_blocking_for(5s);
      if (!r.item) break;
      got.push_back(std::move(*r.item));
    }
    return got;
  }

  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<SharedReplyRoutes> routes_ = std::make_shared<SharedReplyRoutes>();
  std::shared_ptr<clipboard_engine::StreamCredit> credit_ =
      std::make_shared<clipboard_engine::StreamCredit>(kCredit);
  CancelSignal stop_;
  clipboard_engine::OutboundSender outbound_;
  std::vector<std::shared_future<bool>> sends_;
  std::map<SocketAddr, Peer> peers_;
  std::atomic<int> sent_to_gone_{0};
  std::mutex undelivered_mutex_;
  std::vector<wire::Message> undelivered_;  // guarded by undelivered_mutex_
  asio::io_context io_;
  std::vector<std::thread> threads_;
};

std::vector<std::string> texts_in(const std::vector<wire::Message>& got) {
  std::vector<std::string> texts;
  for (const auto& m : got)
    if (auto* t = std::get_if<wire::ClipText>(&m)) texts.push_back(t->data);
  return texts;
}

// The slow peer reads nothing while its text is sent: the quick peer gets a
// text of its own and a copied text at once, the slow peer's sender waits
// with at most the lane's bound of data taken, and once the slow peer reads
// again it gets all of its text in order, the copied text in its place.
TEST_F(PeerLanesTest, APeerThatReadsNothingHoldsBackOnlyItsOwnTrafficAndKeepsItsOrder) {
  auto slow = send_to_slow_peer();
  ASSERT_TRUE(wait_until([&] { return credit_->lane_bytes(kSlow) >= kCredit.lane_bytes; }));
  route_transfer(2, kQuick);

  auto quick = send_text(2, 64, 'q');
  publish("copied");
  // Start, chunks, end, and the copied text.
  const auto got = read(kQuick, 1 + 64 + 1 + 1);
  ASSERT_EQ(got.size(), 67u);
  EXPECT_EQ(texts_in(got), std::vector<std::string>{"copied"});
  EXPECT_TRUE(quick.get());

  // The slow peer's sender still waits, its lane at its bound.
  EXPECT_EQ(slow.wait_for(50ms), std::future_status::timeout);
  const std::uint64_t chunk =
      wire::encoded_message_size(wire::ClipTextChunk{1, 0, std::vector<std::uint8_t>(kTextChunkSize, 's')});
  EXPECT_LE(credit_->lane_bytes(kSlow), kCredit.lane_bytes + kCredit.transit_bytes + chunk);

  release(kSlow);
  const auto rest = read(kSlow, 1 + 64 + 1 + 1);
  EXPECT_TRUE(slow.get());
  EXPECT_EQ(texts_in(rest), std::vector<std::string>{"copied"});
  std::vector<std::uint32_t> seqs;
  for (const auto& m : rest)
    if (auto* c = std::get_if<wire::ClipTextChunk>(&m)) seqs.push_back(c->seq);
  ASSERT_EQ(seqs.size(), 64u);
  for (std::uint32_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], i);
  ASSERT_FALSE(rest.empty());
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextEnd>(rest.back()));
  EXPECT_TRUE(wait_until([&] { return credit_->streams() == 0 && credit_->lane_bytes(kSlow) == 0; }));
}

// Messages outside a transfer's credit (here copied texts) wait for a peer
// that reads nothing only up to the lane's bound; the rest for it are
// dropped with a line that names their kind, never their content, and the
// other peer gets every one of them.
TEST_F(PeerLanesTest, WhatWaitsOutsideTheCreditIsBoundedPerPeer) {
  pondrel::testing::LogCapture log("warn");
  std::vector<std::string> copied;
  for (int i = 0; i < 20; ++i) {
    copied.push_back("copied text " + std::to_string(i));
    publish(copied.back());
  }
  EXPECT_EQ(texts_in(read(kQuick, 20)), copied);
  EXPECT_TRUE(log.contains("[clip:route] peer not taking its clipboard messages; dropping addr=127.0.0.2:19877 "
                           "kind=ClipText waiting=4"))
      << log.text();
  EXPECT_FALSE(log.contains("copied text"));
  // Its lane kept the first four (one of them on its way).
  release(kSlow);
  EXPECT_EQ(texts_in(read(kSlow, 4)), std::vector<std::string>(copied.begin(), copied.begin() + 4));
  publish("once it reads again");
  EXPECT_EQ(texts_in(read(kSlow, 1)), std::vector<std::string>{"once it reads again"});
}

// The slow peer's link ends while its sender waits: what waited for it goes
// at once, its sender's credit with it, and the sender finishes its stream
// (to nowhere) instead of waiting for a write limit. Only the message being
// delivered as the link ended is handed to it; the rest go without a drop
// line each.
TEST_F(PeerLanesTest, WhatWaitedForAPeerGoesWhenItsLinkEnds) {
  auto slow = send_to_slow_peer();
  ASSERT_TRUE(wait_until([&] { return credit_->lane_bytes(kSlow) >= kCredit.lane_bytes; }));
  EXPECT_EQ(slow.wait_for(50ms), std::future_status::timeout);
  end_link(kSlow);
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(wait_until([&] { return credit_->streams() == 0 && credit_->lane_bytes(kSlow) == 0; }));
  EXPECT_LE(sent_to_gone_.load(), 1);
  // The quick peer is not held by any of it.
  publish("after the link ended");
  EXPECT_EQ(texts_in(read(kQuick, 1)), std::vector<std::string>{"after the link ended"});
}

// A request that has no way to its peer (its link gone, nobody to relay it,
// or no route at all) is handed back at once, so whoever waits for its
// answer can be told; one that goes out is not, and neither is an answer or
// an offer that finds no way.
TEST_F(PeerLanesTest, ARequestWithNoWayToItsPeerIsHandedBackAtOnce) {
  {
    std::lock_guard lock(routes_->mutex);
    record_reply_route(routes_->routes[RouteMap::TextOffers], 8, kGone, std::nullopt, system_clock().now());
    record_reply_route(routes_->routes[RouteMap::FileOffers], 9, kQuick, std::nullopt, system_clock().now());
  }
  ASSERT_TRUE(outbound_.send_blocking(wire::ClipTextRequest{8, 80}).ok());
  ASSERT_TRUE(outbound_.send_blocking(wire::ClipFilesRequest{9, 90, 1, 0}).ok());
  ASSERT_TRUE(outbound_.send_blocking(wire::ClipImageRequest{404, 91, 1}).ok());  // an offer never heard of
  ASSERT_TRUE(outbound_.answering({kGone, std::nullopt}).send_blocking(wire::ClipTextEnd{92}).ok());
  const auto back = [&] {
    std::lock_guard lock(undelivered_mutex_);
    return undelivered_;
  };
  ASSERT_TRUE(wait_until([&] { return back().size() >= 2; }));
  const auto quick = read(kQuick, 1);
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0], wire::Message(wire::ClipFilesRequest{9, 90, 1, 0}));
  publish("and after them");
  EXPECT_EQ(texts_in(read(kQuick, 1)), std::vector<std::string>{"and after them"});
  EXPECT_EQ(back(), (std::vector<wire::Message>{wire::ClipTextRequest{8, 80}, wire::ClipImageRequest{404, 91, 1}}));
}

// The clipboard stops while a sender waits for the slow peer: the sender
// ends at once (its send fails as on a closed channel), the lanes keep
// nothing, and the router's runtime has no task left once the links end,
// as they do at the core's stop.
TEST_F(PeerLanesTest, TheStopEndsEveryWaitingSenderAndEveryLane) {
  auto slow = send_to_slow_peer();
  ASSERT_TRUE(wait_until([&] { return credit_->lane_bytes(kSlow) >= kCredit.lane_bytes; }));
  stop_.fire();
  ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(slow.get());
  EXPECT_FALSE(clipboard_engine::send_text_stream(outbound_, std::string(kTextChunkSize, 'x'), 3));
  for (const auto& addr : {kSlow, kQuick}) end_link(addr);
  EXPECT_TRUE(wait_until([&] { return credit_->lane_bytes(kSlow) == 0; }));
  outbound_ = {};
  // The router ends with its channel; with no lane task left the runtime
  // runs out of work by itself.
  EXPECT_TRUE(wait_until([&] { return io_.stopped(); }));
}

}  // namespace
}  // namespace pondrel::clipboard_traffic
