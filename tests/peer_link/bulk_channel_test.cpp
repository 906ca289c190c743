// The bulk channel: which messages want it, the handshake between two real
// connection tasks on loopback, what the accepting side refuses, and what
// happens to queued clipboard data when the channel stalls or closes.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "crypto/auth_proof.hpp"
#include "crypto/share_keys.hpp"
#include "peer_link/bulk_channel.hpp"
#include "peer_link/connection.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/routing.hpp"
#include "peer_link/run_coro.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"
#include "wire/codec.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using pondrel::testing::wait_until;

constexpr std::uint64_t kLarge = 524288;

LinkTimings bulk_timings() {
  LinkTimings t;
  t.heartbeat = 50ms;
  t.idle = 2s;
  return t;
}

SocketAddr addr_of(const tcp::endpoint& ep) {
  auto a = SocketAddr::from_sockaddr(ep.data());
  return a ? *a : SocketAddr{};
}

wire::Message big_text(char c) { return wire::ClipText{std::string(kLarge + 1, c)}; }

TEST(BulkChannel, WantsTheChannelForLargeOrMarkedTransfersOnly) {
  PeerEntry e;
  e.bulk_text_ids.insert(1);
  e.bulk_file_ids.insert(2);
  e.bulk_image_ids.insert(3);
  e.bulk_batches.insert(4);
  auto routed = [](const wire::Message& inner) {
    return wire::Message(wire::Routed{"dev-x", 1, std::nullopt, 16, std::nullopt, wire::encode_message(inner)});
  };
  struct Case {
    const char* name;
    wire::Message m;
    bool wants;
  };
  const Case cases[] = {
      {"ClipText at the limit", wire::ClipText{std::string(kLarge, 'x')}, false},
      {"ClipText over the limit", wire::ClipText{std::string(kLarge + 1, 'x')}, true},
      {"text start by size", wire::ClipTextStart{9, kLarge + 1, 0}, true},
      {"text start at the limit, unmarked", wire::ClipTextStart{9, kLarge, 0}, false},
      {"text start marked", wire::ClipTextStart{1, 10, 0}, true},
      {"text chunk marked", wire::ClipTextChunk{1, 0, {1}}, true},
      {"text chunk unmarked", wire::ClipTextChunk{9, 0, {1}}, false},
      {"text end marked", wire::ClipTextEnd{1}, true},
      {"file start by size", wire::ClipFileStart{5, 9, 0, "f", kLarge + 1, 0}, true},
      {"file chunk marked", wire::ClipFileChunk{5, 2, 0, 0, {1}}, true},
      {"file end unmarked", wire::ClipFileEnd{5, 9, 0}, false},
      {"files end of a marked batch", wire::ClipFilesEnd{4, 5}, true},
      {"files end of another batch", wire::ClipFilesEnd{8, 5}, false},
      {"image start by size", wire::ClipImageStart{9, 1, 1, kLarge + 1, 0}, true},
      {"encoded image start marked", wire::ClipImageEncodedStart{3, 1, 10, 0}, true},
      {"image chunk marked", wire::ClipImageChunk{3, 0, {1}}, true},
      {"image end unmarked", wire::ClipImageEnd{9}, false},
      {"text offer (control, never bulk)", wire::ClipTextOffer{1, kLarge + 1, 0}, false},
      {"text request", wire::ClipTextRequest{1, 2}, false},
      {"pointer move", wire::MouseMove{1, 2}, false},
      {"envelope judged by its payload", routed(wire::ClipTextChunk{1, 0, {1}}), true},
      {"envelope of a small payload", routed(wire::ClipTextChunk{9, 0, {1}}), false},
      {"envelope of an envelope", routed(routed(wire::ClipTextChunk{1, 0, {1}})), false},
  };
  for (const auto& c : cases) EXPECT_EQ(wants_bulk_channel(e, c.m), c.wants) << c.name;

  // Requests open the channel for the answer, but only on a link we dialled.
  PeerEntry dialled = e;
  dialled.outbound = true;
  EXPECT_TRUE(asks_for_bulk_channel(dialled, wire::ClipTextRequest{1, 7}));
  EXPECT_FALSE(asks_for_bulk_channel(dialled, wire::ClipTextRequest{9, 7}));
  EXPECT_TRUE(asks_for_bulk_channel(dialled, wire::ClipFilesRequest{4, 7, std::nullopt, 0}));
  EXPECT_TRUE(asks_for_bulk_channel(dialled, wire::ClipImageRequest{1, 7, 1}));
  EXPECT_FALSE(asks_for_bulk_channel(e, wire::ClipImageRequest{1, 7, 1}));
}

// One core's network side: its table, its channel into the core and the
// outcome of each connection task it ran.
struct BulkSide {
  std::string device;
  PeerTable peers;
  RoutedSeen seen;
  CancelSignal stop;
  QosTimes qos;
  channel::Sender<wire::IncomingPeerMessage> incoming;
  channel::Receiver<wire::IncomingPeerMessage> incoming_rx;
  std::uint16_t listen_port = 0;
  std::mutex mu;
  std::vector<Result<void>> results;

  explicit BulkSide(std::string d) : device(std::move(d)) {
    std::tie(incoming, incoming_rx) = channel::make_channel<wire::IncomingPeerMessage>(256);
  }
  ConnectionInputs inputs(tcp::socket s, Role role, const std::string& password = "pw") {
    ConnectionInputs in(std::move(s));
    in.raw_addr = addr_of(in.socket.remote_endpoint());
    in.role = role;
    in.local_device_id = device;
    in.machine_name = "machine-" + device;
    in.share_name = "desk";
    in.group_key = crypto::hash_share_credentials("desk", password);
    in.listen_port = listen_port;
    in.peers = &peers;
    in.incoming = incoming;
    in.routed_seen = &seen;
    in.stop = stop;
    in.timings = bulk_timings();
    in.qos = &qos;
    return in;
  }
  BulkContext bulk() {
    BulkContext c;
    c.peers = &peers;
    c.local_device_id = device;
    c.incoming = incoming;
    c.stop = stop;
    c.timings = bulk_timings();
    c.qos = &qos;
    return c;
  }
  RouteContext route() {
    RouteContext r;
    r.peers = &peers;
    r.local_device_id = device;
    r.qos = &qos;
    r.bulk_switch = true;
    r.open_bulk_channel = [this](SocketAddr addr) { return dial(bulk(), addr); };
    return r;
  }
  static asio::awaitable<void> dial(BulkContext c, SocketAddr addr) { co_await connect_bulk_channel(c, addr); }
  void run(asio::io_context& io, ConnectionInputs in) {
    asio::co_spawn(io,
                   [this, in = std::move(in)]() mutable -> asio::awaitable<void> {
                     auto r = co_await run_peer_connection(std::move(in));
                     std::lock_guard lock(mu);
                     results.push_back(std::move(r));
                   },
                   asio::detached);
  }
  std::vector<Result<void>> ended() {
    std::lock_guard lock(mu);
    return results;
  }
  // The next message from the core's channel within the time, if any.
  std::optional<wire::IncomingPeerMessage> next(std::chrono::milliseconds limit = 3s) {
    auto r = incoming_rx.recv_blocking_for(limit);
    if (r.status != channel::RecvStatus::Item) return std::nullopt;
    return std::move(r.item);
  }
  // The next message of the kind, skipping the greeting and the rest.
  template <class T>
  std::optional<wire::IncomingPeerMessage> next_of(std::chrono::milliseconds limit = 3s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto m = next(100ms);
      if (m && std::holds_alternative<T>(m->message)) return m;
    }
    return std::nullopt;
  }
};

// a dials b over loopback; b accepts every connection that arrives on its
// listening port, the bulk channel among them.
struct Link {
  asio::io_context io;
  BulkSide a{"dev-a"}, b{"dev-b"};
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread runner;
  SocketAddr b_addr;  // b as a's table keys it

  Link() {
    b.listen_port = acceptor.local_endpoint().port();
    a.listen_port = 4001;
    b_addr = SocketAddr::v4(127, 0, 0, 1, b.listen_port);
    accept_loop();
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    a.run(io, a.inputs(std::move(client), Role::Client));
    runner = std::thread([this] { io.run(); });
  }
  ~Link() {
    a.stop.fire();
    b.stop.fire();
    asio::post(io, [this] {
      std::error_code ec;
      acceptor.close(ec);
    });
    runner.join();
  }
  void accept_loop() {
    asio::co_spawn(io,
                   [this]() -> asio::awaitable<void> {
                     for (;;) {
                       std::error_code ec;
                       auto s = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
                       if (ec) co_return;
                       b.run(io, b.inputs(std::move(s), Role::Server));
                     }
                   },
                   asio::detached);
  }
  bool up() {
    return wait_until([&] { return a.peers.size() == 1 && b.peers.size() == 1; });
  }
  void deliver(BulkSide& from, const SocketAddr& to, const wire::Message& m) {
    asio::co_spawn(io,
                   [&from, to, m]() -> asio::awaitable<void> {
                     const RouteContext ctx = from.route();
                     co_await deliver_to_peer(ctx, to, m);
                   },
                   asio::use_future)
        .get();
  }
  SocketAddr a_addr() { return b.peers.addresses().at(0); }
  bool has_bulk(BulkSide& s, const SocketAddr& at) {
    bool bulk = false;
    s.peers.with_entry(at, [&](PeerEntry& e) { bulk = e.bulk_sender.has_value(); });
    return bulk;
  }
};

TEST(BulkChannel, DialledChannelCarriesClipboardDataBothWaysAndOnlyTheDiallerDials) {
  pondrel::testing::LogCapture logs("info");
  Link l;
  ASSERT_TRUE(l.up());
  const SocketAddr a_addr = l.a_addr();

  // Before any channel, the accepting side sends its large text on the
  // primary connection (the device id marks primary delivery) and dials nothing.
  l.deliver(l.b, a_addr, big_text('b'));
  auto first = l.a.next_of<wire::ClipText>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->device_id, "dev-b");
  EXPECT_FALSE(l.has_bulk(l.b, a_addr));

  // The dialling side's large text opens the channel and travels on it.
  l.deliver(l.a, l.b_addr, big_text('a'));
  auto over_bulk = l.b.next_of<wire::ClipText>();
  ASSERT_TRUE(over_bulk);
  EXPECT_FALSE(over_bulk->device_id) << "bulk deliveries carry no device id";
  EXPECT_EQ(over_bulk->addr, a_addr);
  EXPECT_TRUE(over_bulk->message == big_text('a'));
  ASSERT_TRUE(wait_until([&] { return l.has_bulk(l.b, a_addr); }));

  // Now the accepting side sends on the same channel.
  l.deliver(l.b, a_addr, big_text('c'));
  auto back = l.a.next_of<wire::ClipText>();
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->device_id);
  EXPECT_TRUE(back->message == big_text('c'));

  // Small clipboard messages and input stay on the primary connection.
  l.deliver(l.a, l.b_addr, wire::ClipText{"small"});
  auto small = l.b.next_of<wire::ClipText>();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->device_id, "dev-a");

  EXPECT_EQ(logs.count("connecting clipboard channel to"), 1u);
  EXPECT_EQ(logs.count("accepted clipboard channel from"), 1u);
  // b's own table entry was never outbound, and a's one channel connection
  // is the second of the two b accepted; neither connection task failed.
  EXPECT_EQ(l.b.peers.size(), 1u);
  for (const auto& r : l.b.ended()) EXPECT_TRUE(r) << r.error().text;
}

TEST(BulkChannel, OnlyClipboardMessagesAreDeliveredFromTheChannel) {
  pondrel::testing::LogCapture logs("info");
  Link l;
  ASSERT_TRUE(l.up());
  l.deliver(l.a, l.b_addr, big_text('a'));
  ASSERT_TRUE(l.b.next_of<wire::ClipText>());
  std::optional<OutboundSender> bulk;
  l.a.peers.with_entry(l.b_addr, [&](PeerEntry& e) { bulk = e.bulk_sender; });
  ASSERT_TRUE(bulk);
  // A peer that puts input or control on its bulk channel: dropped there.
  for (const wire::Message& m : {wire::Message(wire::KeyPress{7}), wire::Message(wire::MouseMove{1, 2}),
                           wire::Message(wire::ScreenLayout{}), wire::Message(wire::ClipTextEnd{42})})
    ASSERT_TRUE(bulk->try_send(m).ok());
  std::vector<wire::Message> got;
  while (auto m = l.b.next(500ms))
    if (!m->device_id) got.push_back(m->message);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == wire::Message(wire::ClipTextEnd{42}));
  EXPECT_TRUE(logs.contains("dropping msg=KeyPress"));
  EXPECT_TRUE(logs.contains("dropping msg=MouseMove"));
}

// A bulk greeting written by hand to b, which knows dev-a's primary
// connection from 127.0.0.1.
struct Greeting {
  const char* name;
  const char* from_ip;
  std::string group;
  std::string password;
  std::string device;
  std::optional<std::string> error;  // nothing: accepted
};

TEST(BulkChannel, AcceptRefusesForeignAddressesKeysSelfAndUnknownPeers) {
  const Greeting cases[] = {
      {"the primary's address", "127.0.0.1", "desk", "pw", "dev-a", std::nullopt},
      {"another address", "127.0.0.2", "desk", "pw", "dev-a", "bulk channel address differs from the primary connection"},
      {"wrong password", "127.0.0.1", "desk", "nope", "dev-a", "bulk auth failed"},
      {"another group", "127.0.0.1", "elsewhere", "pw", "dev-a", "bulk auth failed"},
      {"itself", "127.0.0.1", "desk", "pw", "dev-b", "refusing self bulk connection"},
      {"no primary connection", "127.0.0.1", "desk", "pw", "dev-x", "primary peer missing for accepted bulk channel"},
  };
  for (const auto& c : cases) {
    BulkSide b("dev-b");
    const SocketAddr primary = SocketAddr::v4(127, 0, 0, 1, 4001);
    PeerEntry entry;
    entry.device_id = "dev-a";
    entry.group_id = "desk";
    auto [primary_sender, primary_rx] = make_outbound_queue();
    entry.outbound_sender = primary_sender;
    b.peers.register_connection(primary, std::move(entry), "dev-b");

    std::optional<Result<void>> result;
    std::optional<wire::Message> answer;
    test::run_coro([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      tcp::acceptor acc(ex, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      tcp::socket client(ex);
      client.open(tcp::v4());
      client.bind(tcp::endpoint(asio::ip::make_address(c.from_ip), 0));
      co_await client.async_connect(acc.local_endpoint(), asio::use_awaitable);
      auto server = co_await acc.async_accept(asio::use_awaitable);
      asio::co_spawn(ex, run_peer_connection(b.inputs(std::move(server), Role::Server)),
                     [&](std::exception_ptr, Result<void> r) { result = std::move(r); });
      auto link = co_await exchange_frame_hello(client, os_random());
      const auto key = crypto::hash_share_credentials(c.group, c.password);
      const wire::Message greet = wire::BulkAuth{c.group,
                                     crypto::auth_proof(key, crypto::AuthRole::Bulk, link->writer.prefix(),
                                                        link->reader.peer_prefix()),
                                     c.device};
      const auto frame_key = crypto::derive_frame_key();
      co_await write_encrypted_frame(client, link->writer, frame_key, greet);
      auto reply = co_await read_encrypted_frame(client, link->reader, frame_key);
      if (reply) answer = *reply;
      asio::steady_timer t(ex);
      while (!result) {
        t.expires_after(5ms);
        co_await t.async_wait(asio::use_awaitable);
      }
      b.stop.fire();  // ends the accepted channel's task
    }());
    ASSERT_TRUE(result) << c.name;
    bool bulk = false;
    b.peers.with_entry(primary, [&](PeerEntry& e) { bulk = e.bulk_sender.has_value(); });
    if (!c.error) {
      EXPECT_TRUE(*result) << c.name;
      ASSERT_TRUE(answer) << c.name;
      EXPECT_TRUE(std::holds_alternative<wire::BulkAuthOk>(*answer)) << c.name;
      EXPECT_EQ(b.peers.size(), 1u) << "a bulk channel registers no peer";
    } else {
      ASSERT_FALSE(*result) << c.name;
      EXPECT_EQ(result->error().text, *c.error) << c.name;
      EXPECT_FALSE(answer) << c.name << ": refused without an answer";
      EXPECT_FALSE(bulk) << c.name;
    }
  }
}

// A bulk task over a loopback pair whose far end the test holds, with the
// peer's entry already pointing at it.
struct Channel {
  asio::io_context io;
  BulkSide side{"dev-a"};
  SocketAddr primary = SocketAddr::v4(127, 0, 0, 1, 4002);
  OutboundReceiver primary_rx;
  OutboundSender bulk_tx;
  std::shared_ptr<tcp::socket> near = std::make_shared<tcp::socket>(io);
  tcp::socket far{io};
  std::thread runner;
  std::uint64_t id = next_bulk_channel_id();

  explicit Channel(std::chrono::milliseconds write_limit = 8s) {
    tcp::acceptor acc(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Small buffers, so a far end that stops reading stalls a write soon.
    acc.set_option(asio::socket_base::receive_buffer_size(4096));
    near->open(tcp::v4());
    near->set_option(asio::socket_base::send_buffer_size(4096));
    near->connect(acc.local_endpoint());
    acc.accept(far);
    auto [p_tx, p_rx] = make_outbound_queue();
    primary_rx = std::move(p_rx);
    auto [b_tx, b_rx] = make_outbound_queue();
    bulk_tx = b_tx;
    PeerEntry e;
    e.device_id = "dev-b";
    e.outbound = true;
    e.outbound_sender = std::move(p_tx);
    e.bulk_sender = std::move(b_tx);
    e.bulk_channel = id;
    e.bulk_text_ids.insert(77);
    side.peers.register_connection(primary, std::move(e), "dev-a");
    BulkTaskInputs in;
    in.ctx = side.bulk();
    in.ctx.timings.write = write_limit;
    wire::NoncePrefix prefix{};
    in.link = std::make_shared<SocketLink>(SocketLink{near, wire::FrameWriter(prefix), wire::FrameReader(prefix)});
    in.queue = std::move(b_rx);
    in.primary = primary;
    in.channel = id;
    spawn_bulk_channel(std::move(in));
  }
  void start() { runner = std::thread([this] { io.run(); }); }
  ~Channel() {
    side.stop.fire();
    asio::post(io, [this] {
      std::error_code e2;
      far.close(e2);
    });
    if (runner.joinable()) runner.join();
  }
  std::vector<std::uint32_t> primary_seqs() {
    std::vector<std::uint32_t> out;
    for (;;) {
      auto r = primary_rx.try_recv();
      if (r.status != channel::RecvStatus::Item) return out;
      out.push_back(std::get<wire::ClipTextChunk>(*r.item).seq);
    }
  }
  PeerEntry entry() {
    PeerEntry copy;
    side.peers.with_entry(primary, [&](PeerEntry& e) {
      copy.bulk_channel = e.bulk_channel;
      copy.bulk_requeueing = e.bulk_requeueing;
      copy.bulk_text_ids = e.bulk_text_ids;
      if (e.bulk_sender) copy.bulk_sender = e.bulk_sender;
    });
    return copy;
  }
};

wire::ClipTextChunk text_chunk(std::uint32_t seq, std::size_t bytes = 64 * 1024) {
  return wire::ClipTextChunk{77, seq, std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(seq))};
}

TEST(BulkChannel, StalledWriteMovesTheStalledMessageAndTheQueueToThePrimaryInOrder) {
  pondrel::testing::LogCapture logs("info");
  Channel ch(300ms);  // the far end never reads
  constexpr std::uint32_t kCount = 40;
  for (std::uint32_t s = 0; s < kCount; ++s) ASSERT_TRUE(ch.bulk_tx.try_send(text_chunk(s)).ok());
  ch.bulk_tx = OutboundSender{};  // the entry's sender is the only one left
  ch.start();
  ASSERT_TRUE(wait_until([&] { return logs.contains("closed for 127.0.0.1:4002"); }));
  const auto seqs = ch.primary_seqs();
  ASSERT_FALSE(seqs.empty());
  // What the socket took before it stalled, then everything else, in order.
  const std::uint32_t first = seqs.front();
  EXPECT_LT(first, 5u) << "the buffers are small; the stall comes early";
  ASSERT_EQ(seqs.size(), kCount - first);
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], first + i);
  EXPECT_TRUE(logs.contains(fmt::format("reason=write_timeout msg=ClipTextChunk text=77 seq={}", first)));
  EXPECT_TRUE(logs.contains("[input:net:bulk_write_timeout]"));
  EXPECT_TRUE(logs.contains(fmt::format("requeued {} queued bulk message(s) to primary", kCount - first)));
  auto e = ch.entry();
  EXPECT_FALSE(e.bulk_sender);
  EXPECT_EQ(e.bulk_requeueing, 0u);
  EXPECT_FALSE(e.bulk_text_ids.contains(77)) << "the rest of the text follows on the primary";
}

TEST(BulkChannel, ClosingAnOlderChannelKeepsTheNewerSenderAndRequeuesWhatItHeld) {
  pondrel::testing::LogCapture logs("info");
  Channel ch;
  // Every bulk write waits at the input gate, so messages are still queued
  // when the peer goes away.
  ch.side.qos.last_realtime_input_ms = unix_time_ms(*ch.side.qos.clock);
  ch.side.qos.throttle_window_ms = 3600'000;
  ch.side.qos.throttle_delay = 200ms;
  for (std::uint32_t s = 0; s < 5; ++s) ASSERT_TRUE(ch.bulk_tx.try_send(text_chunk(s, 16)).ok());
  // A newer channel has taken the entry's place meanwhile.
  auto [newer_tx, newer_rx] = make_outbound_queue();
  ch.side.peers.with_entry(ch.primary, [&](PeerEntry& e) {
    e.bulk_sender = newer_tx;
    e.bulk_channel = ch.id + 1000;
  });
  ch.start();
  asio::post(ch.io, [&] {
    std::error_code ec;
    ch.far.close(ec);
  });
  ASSERT_TRUE(wait_until([&] { return logs.contains(fmt::format("channel={} closed", ch.id)); }));
  auto e = ch.entry();
  EXPECT_EQ(e.bulk_channel, ch.id + 1000);
  ASSERT_TRUE(e.bulk_sender);
  EXPECT_TRUE(e.bulk_sender->same_channel(newer_tx));
  const auto seqs = ch.primary_seqs();
  ASSERT_FALSE(seqs.empty()) << "the queue outlived the connection";
  for (std::size_t i = 0; i < seqs.size(); ++i) EXPECT_EQ(seqs[i], seqs.front() + i);
  EXPECT_EQ(seqs.back(), 4u);
}

TEST(BulkChannel, WithoutAChannelATransferTakesThePrimaryInOrderAndDialsOnce) {
  PeerTable peers;
  const SocketAddr at = SocketAddr::v4(127, 0, 0, 2, 19877);
  auto [tx, rx] = make_outbound_queue();
  PeerEntry e;
  e.device_id = "dev-b";
  e.outbound = true;
  e.outbound_sender = tx;
  peers.register_connection(at, std::move(e), "dev-a");
  QosTimes qos;
  RouteContext ctx;
  ctx.peers = &peers;
  ctx.qos = &qos;
  ctx.bulk_switch = true;
  int dials = 0;
  ctx.open_bulk_channel = [&dials](SocketAddr) -> asio::awaitable<void> {
    ++dials;
    co_return;
  };
  pondrel::testing::LogCapture logs("info");
  const wire::Message stream[] = {wire::ClipTextStart{5, kLarge + 1, 0}, wire::ClipTextChunk{5, 0, {1}}, wire::ClipTextChunk{5, 1, {2}},
                            wire::ClipTextEnd{5}, big_text('x')};
  for (const auto& m : stream) test::run_coro(deliver_to_peer(ctx, at, m));
  for (const auto& m : stream) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, channel::RecvStatus::Item);
    EXPECT_TRUE(*r.item == m) << wire::message_kind_name(m);
  }
  EXPECT_EQ(dials, 2) << "the start of the text and the whole large text; the rest followed the start";
  EXPECT_TRUE(logs.contains("sending clipboard transfer on the primary connection because bulk channel is unavailable"));
}

TEST(BulkChannel, ClipboardDataWaitsWhileAClosedChannelIsRequeued) {
  PeerTable peers;
  const SocketAddr at = SocketAddr::v4(127, 0, 0, 2, 19877);
  auto [tx, rx] = make_outbound_queue();
  PeerEntry e;
  e.device_id = "dev-b";
  e.outbound_sender = tx;
  e.bulk_requeueing = 3;
  peers.register_connection(at, std::move(e), "dev-a");
  QosTimes qos;
  RouteContext ctx;
  ctx.peers = &peers;
  ctx.qos = &qos;
  const wire::Message later = wire::ClipTextChunk{5, 9, {1}};
  const wire::Message key = wire::KeyPress{4};
  test::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, deliver_to_peer(ctx, at, later), asio::detached);
    asio::co_spawn(ex, deliver_to_peer(ctx, at, key), asio::detached);
    asio::steady_timer t(ex, 60ms);
    co_await t.async_wait(asio::use_awaitable);
    // Input went ahead; the chunk waited. The requeue puts its message in
    // and lets go.
    EXPECT_EQ(rx.size(), 1u);
    const wire::Message requeued = wire::ClipTextChunk{5, 8, {1}};
    co_await enqueue_primary(at, tx, requeued, qos);
    peers.with_entry(at, [](PeerEntry& p) { p.bulk_requeueing = 0; });
    t.expires_after(60ms);
    co_await t.async_wait(asio::use_awaitable);
  }());
  std::vector<wire::Message> got;
  for (auto r = rx.try_recv(); r.status == channel::RecvStatus::Item; r = rx.try_recv()) got.push_back(*r.item);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0] == wire::Message(wire::KeyPress{4}));
  EXPECT_TRUE(got[1] == wire::Message(wire::ClipTextChunk{5, 8, {1}}));
  EXPECT_TRUE(got[2] == wire::Message(wire::ClipTextChunk{5, 9, {1}}));
}

}  // namespace
}  // namespace pondrel::peer_link
