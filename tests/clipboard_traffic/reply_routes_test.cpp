#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "clipboard_engine/text_transfer.hpp"
#include "clipboard_traffic/clipboard_worker.hpp"
#include "clipboard_traffic/message_keys.hpp"
#include "clipboard_traffic/outbound_router.hpp"
#include "common/log.hpp"
#include "common/log_repeats.hpp"
#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"
#include "support/wait.hpp"
#include "wire/incoming.hpp"

namespace pondrel::clipboard_traffic {
namespace {

using namespace std::chrono_literals;
using Kind = ClipboardDestination::Kind;

const SocketAddr kPeerA = SocketAddr::v4(127, 0, 0, 2, 19877);
const SocketAddr kPeerB = SocketAddr::v4(127, 0, 0, 3, 19877);

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class ReplyRoutesTest : public ::testing::Test {
 protected:
  pondrel::testing::SimDesk desk_;
  void from(const SocketAddr& peer, const wire::Message& m) {
    handle_incoming_clipboard(ctx_, peer, "dev-" + peer.to_string(), m);
  }
  ClipboardDestination out(const wire::Message& m) { return route_clipboard_message(*ctx_.routes, m, clock_.now()); }
  RouteTable& map(RouteMap m) { return ctx_.routes->routes[m]; }

  ManualClock clock_;
  ClipboardWorkerContext ctx_{std::make_shared<std::atomic<bool>>(true), std::make_shared<SharedReplyRoutes>(),
                              std::make_shared<EngineSlot>(), std::make_shared<clipboard_engine::ClipboardShared>(), &clock_};
};

TEST_F(ReplyRoutesTest, TheLatestSenderOfAnOfferOwnsItsRoute) {
  from(kPeerA, wire::ClipTextOffer{7, 600000, 1});
  from(kPeerB, wire::ClipTextOffer{7, 600000, 1});
  ASSERT_TRUE(map(RouteMap::TextOffers).contains(7));
  EXPECT_EQ(map(RouteMap::TextOffers).at(7).addr, kPeerB);
  EXPECT_EQ(map(RouteMap::TextOffers).at(7).device_id, "dev-" + kPeerB.to_string());
}

TEST_F(ReplyRoutesTest, MessagesWithoutRouteWorkStillReachTheEngine) {
  from(kPeerA, wire::ClipText{"to the engine"});
  from(kPeerA, wire::ClipFilesCancel{1, 2});
  for (const auto& m : ctx_.routes->routes.maps) EXPECT_TRUE(m.empty());
  auto board = platform::general_pasteboard();
  auto items = board->items();
  ASSERT_TRUE(items && !items->empty());
  EXPECT_NE((*items)[0].data_for_type(platform::kPasteboardTypeString), nullptr);
}

TEST_F(ReplyRoutesTest, RoutesAgeOutAfter1800sUnlessInUse) {
  from(kPeerA, wire::ClipTextOffer{1, 600000, 1});  // never used again
  from(kPeerA, wire::ClipTextRequest{2, 20});       // a transfer this machine serves
  from(kPeerA, wire::ClipTextOffer{3, 600000, 1});
  clock_.advance(1000s);
  EXPECT_EQ(out(wire::ClipTextChunk{20, 0, {}}).kind, Kind::Peer);  // the stream still flows
  clock_.advance(800s);  // offer 1 and 3 are exactly 1800 s old
  from(kPeerB, wire::ClipText{"x"});
  EXPECT_TRUE(map(RouteMap::TextOffers).contains(1));
  clock_.advance(1s);
  from(kPeerB, wire::ClipText{"x"});
  EXPECT_FALSE(map(RouteMap::TextOffers).contains(1));
  EXPECT_FALSE(map(RouteMap::TextOffers).contains(3));
  EXPECT_TRUE(map(RouteMap::TextTransfers).contains(20));
  clock_.advance(700s);  // 1501 s since its last use
  EXPECT_EQ(out(wire::ClipTextEnd{20}).kind, Kind::Peer);
  EXPECT_FALSE(map(RouteMap::TextTransfers).contains(20));
}

TEST_F(ReplyRoutesTest, EachRouteAgesOutOnItsOwnTimeAmongMany) {
  from(kPeerA, wire::ClipTextOffer{1, 600000, 1});
  clock_.advance(1000s);
  from(kPeerA, wire::ClipTextOffer{2, 600000, 1});
  for (std::uint64_t t = 100; t < 2100; ++t) from(kPeerA, wire::ClipTextRequest{2, t});
  clock_.advance(801s);
  from(kPeerB, wire::ClipText{"x"});
  EXPECT_FALSE(map(RouteMap::TextOffers).contains(1));
  EXPECT_TRUE(map(RouteMap::TextOffers).contains(2));
  clock_.advance(999s);  // offer 2 and the requests are exactly 1800 s old
  from(kPeerB, wire::ClipText{"x"});
  EXPECT_TRUE(map(RouteMap::TextOffers).contains(2));
  EXPECT_EQ(map(RouteMap::TextTransfers).size(), 2000u);
  clock_.advance(1s);
  from(kPeerB, wire::ClipText{"x"});
  EXPECT_FALSE(map(RouteMap::TextOffers).contains(2));
  EXPECT_TRUE(map(RouteMap::TextTransfers).empty());
}

// A volume's reads end without an end message, and a peer may flood
// requests: each peer keeps its newest routes up to its share, a route in
// use stays, and the other peers' routes are not touched.
TEST_F(ReplyRoutesTest, APeerKeepsAtMostItsShareOfRoutesAndNoneOfAnothersGo) {
  from(kPeerB, wire::ClipFilesRequestRange{1, 7, 0, 0, 0, 1024});
  from(kPeerB, wire::ClipFilesOffer{2, {}, false});
  ASSERT_EQ(out(wire::ClipFilesRequestRange{2, 8, 0, 0, 0, 1024}).kind, Kind::Peer);
  // This machine reads a file of A's; then A floods requests of its own.
  constexpr std::uint64_t kRead = 99;
  from(kPeerA, wire::ClipFilesOffer{3, {}, false});
  ASSERT_EQ(out(wire::ClipFilesRequestRange{3, kRead, 0, 0, 0, 1 << 30}).kind, Kind::Peer);
  const auto of_a = [&] {
    return static_cast<std::size_t>(std::count_if(map(RouteMap::FileTransfers).begin(),
                                                  map(RouteMap::FileTransfers).end(),
                                                  [](const auto& kv) { return kv.second.addr == kPeerA; }));
  };
  // The worker's route step alone: the engine's answers to these are not
  // what is looked at here.
  const auto route_from_a = [&](const wire::Message& m) {
    note_incoming_clipboard_route(*ctx_.routes, kPeerA, "dev-" + kPeerA.to_string(), m, clock_.now());
  };
  constexpr std::uint64_t kFirst = 1000;
  const std::uint64_t flood = 4 * kReplyRoutesPerPeer;
  std::size_t most = 0;
  for (std::uint64_t t = kFirst; t < kFirst + flood; ++t) {
    clock_.advance(1ms);
    route_from_a(wire::ClipFilesRequestRange{4, t, 0, 0, 0, 1024});
    // The read's data keeps arriving, so its route stays in use.
    if (t % 100 == 0) route_from_a(wire::ClipFileChunk{kRead, 0, 0, 0, {}});
    most = std::max(most, of_a());
  }
  // The count is looked at before each message is recorded: one more.
  EXPECT_LE(most, kReplyRoutesPerPeer * 3 / 2 + 1);
  EXPECT_GE(of_a(), kReplyRoutesPerPeer / 2);
  EXPECT_TRUE(map(RouteMap::FileTransfers).contains(kFirst + flood - 1));
  EXPECT_FALSE(map(RouteMap::FileTransfers).contains(kFirst));
  EXPECT_TRUE(map(RouteMap::FileTransfers).contains(kRead));
  EXPECT_TRUE(map(RouteMap::FileTransfers).contains(7));
  EXPECT_TRUE(map(RouteMap::FileTransfers).contains(8));
  EXPECT_TRUE(map(RouteMap::FileOffers).contains(2));
}

// Streams this machine starts and never ends (a send cut short) keep their
// pins no longer than a peer's share allows.
TEST_F(ReplyRoutesTest, StreamsCutShortKeepAtMostAShareOfPinsPerPeer) {
  const std::uint64_t streams = 3 * kReplyRoutesPerPeer;
  std::size_t most = 0;
  for (std::uint64_t t = 1; t <= streams; ++t) {
    clock_.advance(1ms);
    note_incoming_clipboard_route(*ctx_.routes, kPeerA, "dev-a", wire::ClipTextRequest{5, t}, clock_.now());
    ASSERT_EQ(out(wire::ClipTextStart{t, 100, 0}).kind, Kind::Peer);
    most = std::max(most, ctx_.routes->routes.streams_of(RouteMap::TextTransfers).size());
  }
  EXPECT_LE(most, kReplyRoutesPerPeer * 3 / 2 + 1);
  EXPECT_EQ(out(wire::ClipTextEnd{streams}).kind, Kind::Peer);  // the newest still goes whole
}

TEST_F(ReplyRoutesTest, IncomingDataKeepsTheRouteOfTheTransferThisMachineAsked) {
  from(kPeerA, wire::ClipTextOffer{5, 600000, 1});
  ASSERT_EQ(out(wire::ClipTextRequest{5, 50}).kind, Kind::Peer);
  for (int i = 0; i < 4; ++i) {
    clock_.advance(1000s);
    from(kPeerA, wire::ClipTextChunk{50, 0, {}});
  }
  EXPECT_TRUE(map(RouteMap::TextTransfers).contains(50));
  from(kPeerA, wire::ClipTextEnd{50});
  EXPECT_FALSE(map(RouteMap::TextTransfers).contains(50));
}

TEST_F(ReplyRoutesTest, OutboundMessagesGoWhereTheirOfferOrTransferCameFrom) {
  from(kPeerA, wire::ClipTextOffer{1, 600000, 1});
  from(kPeerB, wire::ClipFilesOffer{2, {}, false});
  from(kPeerA, wire::ClipImageOffer{3, {1}});

  struct Case {
    std::string name;
    wire::Message message;
    Kind kind;
    std::optional<SocketAddr> peer;
  };
  const Case cases[] = {
      {"text offer to all", wire::ClipTextOffer{9, 1, 1}, Kind::Broadcast, {}},
      {"small text to all", wire::ClipText{"hi"}, Kind::Broadcast, {}},
      {"file offer to all", wire::ClipFilesOffer{9, {}, false}, Kind::Broadcast, {}},
      {"image offer to all", wire::ClipImageOffer{9, {1}}, Kind::Broadcast, {}},
      {"text request to its offerer", wire::ClipTextRequest{1, 10}, Kind::Peer, kPeerA},
      {"then its stream's data", wire::ClipTextChunk{10, 0, {}}, Kind::Peer, kPeerA},
      {"file request", wire::ClipFilesRequest{2, 11, std::nullopt, 0}, Kind::Peer, kPeerB},
      {"image request", wire::ClipImageRequest{3, 12, 1}, Kind::Peer, kPeerA},
      {"cancel without transfer goes by batch", wire::ClipFilesCancel{2, 99}, Kind::Peer, kPeerB},
      {"moved by batch", wire::ClipFilesMoved{2}, Kind::Peer, kPeerB},
      {"unknown transfer", wire::ClipTextChunk{404, 0, {'s', 'e', 'c'}}, Kind::Drop, {}},
      {"unknown file list", wire::ClipFileList{{"/a"}}, Kind::Drop, {}},
  };
  for (const auto& c : cases) {
    auto d = out(c.message);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.peer) {
      ASSERT_TRUE(d.peer) << c.name;
      EXPECT_EQ(d.peer->addr, *c.peer) << c.name;
    }
  }
  EXPECT_TRUE(map(RouteMap::TextTransfers).contains(10));
  EXPECT_TRUE(map(RouteMap::FileTransfers).contains(11));
  EXPECT_TRUE(map(RouteMap::ImageTransfers).contains(12));

  // The end closes the transfer: a late chunk has nowhere to go.
  EXPECT_EQ(out(wire::ClipTextEnd{10}).kind, Kind::Peer);
  EXPECT_EQ(out(wire::ClipTextChunk{10, 1, {}}).kind, Kind::Drop);
  EXPECT_EQ(out(wire::ClipFilesEnd{2, 11}).kind, Kind::Peer);
  EXPECT_FALSE(map(RouteMap::FileTransfers).contains(11));
}

// A peer that repeats one text request gets one send per request that
// finds the previous one over; each send's end takes the transfer's route,
// so a later send may find none. Each stream then goes whole to where its
// start went, or not at all: never an end without its start.
TEST_F(ReplyRoutesTest, AStreamGoesWholeWhereItsStartWentOrNowhere) {
  const auto kinds_to = [&](std::vector<wire::Message> stream) {
    std::vector<std::optional<SocketAddr>> to;
    for (auto& m : stream) {
      auto d = out(m);
      to.push_back(d.kind == Kind::Peer ? std::optional<SocketAddr>(d.peer->addr) : std::nullopt);
    }
    return to;
  };
  using Stops = std::vector<std::optional<SocketAddr>>;
  from(kPeerA, wire::ClipTextRequest{1, 20});
  EXPECT_EQ(kinds_to({wire::ClipTextStart{20, 3, 9}, wire::ClipTextChunk{20, 0, {'a'}}, wire::ClipTextEnd{20}}),
            (Stops{kPeerA, kPeerA, kPeerA}));

  // The next send of the same transfer starts after that end took the
  // route; the request comes again while it runs.
  EXPECT_EQ(out(wire::ClipTextStart{20, 3, 9}).kind, Kind::Drop);
  from(kPeerA, wire::ClipTextRequest{1, 20});
  EXPECT_EQ(kinds_to({wire::ClipTextChunk{20, 0, {'a'}}, wire::ClipTextEnd{20}}), (Stops{std::nullopt, std::nullopt}));
  // The route that request recorded is its own send's.
  EXPECT_EQ(kinds_to({wire::ClipTextStart{20, 3, 9}, wire::ClipTextChunk{20, 0, {'a'}}, wire::ClipTextEnd{20}}),
            (Stops{kPeerA, kPeerA, kPeerA}));

  // Another peer taking the transfer's route mid-stream does not split it.
  from(kPeerA, wire::ClipImageRequest{3, 30, 1});
  EXPECT_EQ(out(wire::ClipImageEncodedStart{30, 1, 2, 9}).peer->addr, kPeerA);
  from(kPeerB, wire::ClipImageRequest{3, 30, 1});
  EXPECT_EQ(kinds_to({wire::ClipImageChunk{30, 0, {'x'}}, wire::ClipImageEnd{30}}), (Stops{kPeerA, kPeerA}));
  for (const auto& pins : ctx_.routes->routes.streams) EXPECT_TRUE(pins.empty());
}

// Two peers asked under one transfer id, the later one's route now the
// table's: what this machine sends for each request goes to the peer it
// names, and each end takes only its own peer's route.
TEST_F(ReplyRoutesTest, AnAnswerGoesToThePeerItNamesWhoeverAskedLastUnderItsId) {
  from(kPeerA, wire::ClipTextRequest{1, 20});
  from(kPeerB, wire::ClipTextRequest{1, 20});
  const auto to = [&](wire::Message m, const SocketAddr& peer) -> std::optional<SocketAddr> {
    const clipboard_engine::Outgoing answer{std::move(m), clipboard_engine::PeerId{peer, "dev-" + peer.to_string()}};
    auto d = route_clipboard_message(*ctx_.routes, answer, clock_.now());
    if (d.kind != Kind::Peer) return std::nullopt;
    return d.peer->addr;
  };
  EXPECT_EQ(to(wire::ClipTextStart{20, 3, 9}, kPeerA), kPeerA);
  EXPECT_EQ(to(wire::ClipTextStart{20, 3, 9}, kPeerB), kPeerB);
  EXPECT_EQ(to(wire::ClipTextChunk{20, 0, {'a'}}, kPeerA), kPeerA);
  EXPECT_EQ(to(wire::ClipTextChunk{20, 0, {'a'}}, kPeerB), kPeerB);
  EXPECT_EQ(to(wire::ClipTextEnd{20}, kPeerA), kPeerA);
  EXPECT_TRUE(map(RouteMap::TextTransfers).contains(20)) << "the other peer's route went with this end";
  EXPECT_EQ(to(wire::ClipTextEnd{20}, kPeerB), kPeerB);
  EXPECT_FALSE(map(RouteMap::TextTransfers).contains(20));
  for (const auto& pins : ctx_.routes->routes.streams) EXPECT_TRUE(pins.empty());
}

// A send whose route is gone costs one line, not one per chunk; chunks that
// stray without any start are counted beyond the first few.
TEST_F(ReplyRoutesTest, AStreamWithoutRouteIsDroppedWithOneLine) {
  pondrel::testing::LogCapture log("warn");
  out(wire::ClipTextStart{404, 1000, 9});
  for (std::uint32_t seq = 0; seq < 1000; ++seq) out(wire::ClipTextChunk{404, seq, {'x'}});
  out(wire::ClipTextEnd{404});
  EXPECT_EQ(count(log.text(), "dropping targeted clipboard message without route"), 1u) << log.text();
  EXPECT_NE(log.text().find("kind=ClipTextStart id=404"), std::string::npos);

  for (std::uint32_t seq = 0; seq < 1000; ++seq) out(wire::ClipImageChunk{405, seq, {'x'}});
  EXPECT_LE(count(log.text(), "dropping targeted clipboard message without route"), 1 + log::kRepeatBurst);
}

// No clipboard message needs to come for a stalled text stream to be let go:
// the waiting worker sweeps on its own.
TEST_F(ReplyRoutesTest, AWorkerWithNothingToDoStillDropsStalledTextStreams) {
  ctx_.shared->clock = &clock_;
  ctx_.idle_sweep = 1ms;
  auto [tx, rx] = channel::make_channel<wire::IncomingPeerMessage>(8);
  std::thread worker(run_clipboard_worker<wire::IncomingPeerMessage>, ctx_, std::move(rx));
  const auto streams = [&] {
    std::lock_guard lock(ctx_.shared->text_streams.mutex);
    return ctx_.shared->text_streams.map.size();
  };
  ASSERT_TRUE(tx.send_blocking(wire::IncomingPeerMessage{kPeerA, "dev-a", wire::ClipTextStart{30, 600000, 1}, {}}).ok());
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return streams() == 1; }));
  clock_.advance(clipboard_engine::kTextStreamIdleLimit + 1ms);
  EXPECT_TRUE(pondrel::testing::wait_until([&] { return streams() == 0; }));
  tx = {};
  worker.join();
}

// The news that a link ended comes behind that link's clipboard messages;
// the engine hears of it for that peer, as the routes name it, and for no
// other: the files that peer was sending are dropped, the other's go on.
TEST_F(ReplyRoutesTest, TheEndOfALinkReachesTheEngineForThatPeerAlone) {
  auto [tx, rx] = channel::make_channel<wire::IncomingPeerMessage>(8);
  std::thread worker(run_clipboard_worker<wire::IncomingPeerMessage>, ctx_, std::move(rx));
  const auto send = [&](const SocketAddr& peer, wire::Message m, wire::SenderNote note = wire::SenderNote::None) {
    ASSERT_TRUE(tx.send_blocking(wire::IncomingPeerMessage{peer, "dev-" + peer.to_string(), std::move(m), {}, note}).ok());
  };
  for (const auto& [peer, id] : {std::pair{kPeerA, std::uint64_t{1}}, std::pair{kPeerB, std::uint64_t{2}}}) {
    send(peer, wire::ClipFilesOffer{id, {{id, wire::ClipFileKind::File, std::nullopt, "f", "f", 10, 0}}, false});
    send(peer, wire::ClipFileStart{id * 10, id, 0, "f", 10, 0});
  }
  const auto receiving = [&] {
    std::lock_guard lock(ctx_.engine->mutex);
    std::vector<std::uint64_t> files;
    for (const auto& [key, file] : ctx_.engine->state.incoming_files) files.push_back(key.file_id);
    return files;
  };
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return receiving().size() == 2; }));
  send(kPeerA, wire::ClipText{}, wire::SenderNote::LinkEnded);
  EXPECT_TRUE(pondrel::testing::wait_until([&] { return receiving() == std::vector<std::uint64_t>{2}; }));
  tx = {};
  worker.join();
}

// Whatever another table dropped before (another core's, an earlier test's),
// this table's first drops are written in full.
TEST_F(ReplyRoutesTest, DroppedMessagesAreLoggedByKindAndIdsOnly) {
  {
    SharedReplyRoutes flooded;
    for (std::uint64_t id = 0; id < 2 * log::kRepeatBurst; ++id)
      route_clipboard_message(flooded, wire::ClipTextChunk{id, 0, {}}, clock_.now());
  }
  pondrel::testing::LogCapture log("warn");
  out(wire::ClipTextChunk{404, 3, {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}});
  out(wire::ClipFileList{{"/Users/me/secret.txt"}});
  const std::string text = log.text();
  EXPECT_NE(text.find("WARN  pondrel::core] [clip:route] dropping targeted clipboard message without route "
                      "kind=ClipTextChunk id=404 seq=3\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kind=ClipFileList\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST(ClipboardIds, OnlyIdFieldsAreShown) {
  EXPECT_EQ(clipboard_ids_text(wire::ClipFileChunk{1, 2, 3, 4, {'x'}}), "transfer_id=1 id=2 target_id=3 seq=4");
  EXPECT_EQ(clipboard_ids_text(wire::ClipFilesRequest{5, 6, std::nullopt, 7}),
            "batch_id=5 transfer_id=6 file_id=none target_id=7");
  EXPECT_EQ(clipboard_ids_text(wire::ClipFileStart{1, 2, 3, "name.txt", 10, 11}), "transfer_id=1 id=2 target_id=3");
  EXPECT_EQ(clipboard_ids_text(wire::ClipText{"secret"}), "");
}

}  // namespace
}  // namespace pondrel::clipboard_traffic
