// Two connection tasks in one process over loopback.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/auth_proof.hpp"
#include "crypto/share_keys.hpp"
#include "peer_link/core_event.hpp"
#include "peer_link/net_tasks.hpp"
#include "peer_link/connection.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/input_order.hpp"
#include "wire/codec.hpp"
#include "wire/routed.hpp"
#include "support/log_capture.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

LinkTimings quick() {
  LinkTimings t;
  t.heartbeat = 50ms;
  t.idle = 400ms;
  return t;
}

struct Side {
  std::string device;
  std::uint16_t listen_port;
  PeerTable peers;
  RoutedSeen seen;
  CancelSignal stop;
  IncomingSender incoming;
  channel::Receiver<wire::IncomingPeerMessage> incoming_rx;
  std::mutex mu;
  std::vector<PeerEvent> events;
  std::optional<Result<void>> result;
  LinkTimings timings = quick();

  Side(std::string d, std::uint16_t port) : device(std::move(d)), listen_port(port) {
    std::tie(incoming, incoming_rx) = channel::make_channel<wire::IncomingPeerMessage>(256);
  }
  ConnectionInputs inputs(tcp::socket s, Role role, const std::string& password) {
    ConnectionInputs in(std::move(s));
    auto ep = in.socket.remote_endpoint();
    in.raw_addr = SocketAddr::v4(127, 0, 0, 1, ep.port());
    in.role = role;
    in.local_device_id = device;
    in.machine_name = "machine-" + device;
    in.share_name = "desk";
    in.group_key = crypto::hash_share_credentials("desk", password);
    in.listen_port = listen_port;
    in.peers = &peers;
    in.incoming = incoming;
    in.events = [this](PeerEvent e) {
      std::lock_guard lock(mu);
      events.push_back(std::move(e));
    };
    in.routed_seen = &seen;
    in.stop = stop;
    in.timings = timings;
    return in;
  }
  template <class E>
  std::vector<E> events_of() {
    std::lock_guard lock(mu);
    std::vector<E> out;
    for (auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
  bool done() {
    std::lock_guard lock(mu);
    return result.has_value();
  }
};

// Runs the side's connection task on `io`; its result goes to the side.
void spawn_side(asio::io_context& io, Side& s, ConnectionInputs in) {
  asio::co_spawn(io,
                 [&s, in = std::move(in)]() mutable -> asio::awaitable<void> {
                   auto r = co_await run_peer_connection(std::move(in));
                   std::lock_guard lock(s.mu);
                   s.result = std::move(r);
                 },
                 asio::detached);
}

// Connects a to b over loopback and runs a connection task for each side.
struct Pair {
  asio::io_context io;
  Side a{"dev-a", 4001}, b{"dev-b", 4002};
  std::thread runner;

  void start(const std::string& password_a, const std::string& password_b) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io), server(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    spawn(a, a.inputs(std::move(client), Role::Client, password_a));
    spawn(b, b.inputs(std::move(server), Role::Server, password_b));
    runner = std::thread([this] { io.run(); });
  }
  void spawn(Side& s, ConnectionInputs in) { spawn_side(io, s, std::move(in)); }
  ~Pair() {
    a.stop.fire();
    b.stop.fire();
    if (runner.joinable()) runner.join();
  }
};

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 3s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

TEST(PeerConnection, AuthenticatesRegistersAndStaysUpOnHeartbeats) {
  Pair p;
  p.start("pw", "pw");
  ASSERT_TRUE(wait_until([&] { return p.a.peers.size() == 1 && p.b.peers.size() == 1; }));
  // Each side keys the other by its IP and announced listen port.
  EXPECT_TRUE(p.a.peers.contains(SocketAddr::v4(127, 0, 0, 1, 4002)));
  EXPECT_TRUE(p.b.peers.contains(SocketAddr::v4(127, 0, 0, 1, 4001)));
  // The event follows the table entry; it may still be on its way.
  ASSERT_TRUE(wait_until([&] {
    return !p.a.events_of<PeerConnected>().empty() && !p.b.events_of<PeerConnected>().empty();
  }));
  auto ca = p.a.events_of<PeerConnected>();
  auto cb = p.b.events_of<PeerConnected>();
  ASSERT_EQ(ca.size(), 1u);
  ASSERT_EQ(cb.size(), 1u);
  EXPECT_EQ(ca[0].device_id, "dev-b");
  EXPECT_EQ(ca[0].machine_name, "machine-dev-b");
  EXPECT_FALSE(ca[0].local_layout_authoritative);  // equal counts: the server's layout leads
  EXPECT_TRUE(cb[0].local_layout_authoritative);

  // Both get the initial ScreenInfo as an event and as a message.
  ASSERT_TRUE(wait_until([&] { return !p.a.events_of<PeerScreenInfo>().empty(); }));
  auto first = p.a.incoming_rx.recv_blocking_for(1s);
  ASSERT_EQ(first.status, channel::RecvStatus::Item);
  EXPECT_TRUE(std::holds_alternative<wire::ScreenInfo>(first.item->message));
  EXPECT_EQ(first.item->device_id, "dev-b");

  // Three idle limits pass: heartbeats keep the link.
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(p.a.done());
  EXPECT_FALSE(p.b.done());

  // A message queued on a's entry for b arrives at b.
  auto sender = p.a.peers.outbound_sender(SocketAddr::v4(127, 0, 0, 1, 4002));
  ASSERT_TRUE(sender);
  ASSERT_TRUE(sender->try_send(wire::KeyPress{7}).ok());
  bool got = false;
  for (int i = 0; i < 5 && !got; ++i) {
    auto r = p.b.incoming_rx.recv_blocking_for(1s);
    got = r.status == channel::RecvStatus::Item && r.item->message == wire::Message(wire::KeyPress{7});
  }
  EXPECT_TRUE(got);

  // Stop ends both without error and clears both tables.
  p.a.stop.fire();
  ASSERT_TRUE(wait_until([&] { return p.a.done() && p.b.done(); }));
  EXPECT_TRUE(*p.a.result);
  EXPECT_EQ(p.a.peers.size(), 0u);
  EXPECT_EQ(p.b.peers.size(), 0u);
  EXPECT_EQ(p.b.events_of<PeerDisconnected>().size(), 1u);
  // The last thing b's link delivered, behind the key press: news that the
  // link to a ended, so nothing a pressed stays held on b.
  std::optional<wire::IncomingPeerMessage> last;
  while (auto item = p.b.incoming_rx.try_recv().item) last = std::move(item);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->note, wire::SenderNote::LinkEnded);
  EXPECT_EQ(last->device_id, "dev-a");
  EXPECT_EQ(last->addr, SocketAddr::v4(127, 0, 0, 1, 4001));
}

// A peer can send the messages that become core events far faster than the
// core takes them: its link waits instead of filling the event queue,
// nothing is lost, and it keeps no more than its share of the queue, so
// another peer's message gets in at once (and the last places stay free for
// links coming and going).
TEST(PeerConnection, APeersEventsWaitForItsShareOfTheCoresQueue) {
  auto [event_tx, event_rx] = channel::make_channel<CoreEvent>(kCoreEventCapacity);
  // Two peers linked to one core (each pair's side b), which takes no events
  // for a while.
  Pair flooding, quiet;
  std::vector<std::thread> drains;
  std::atomic<bool> draining{true};
  for (Pair* p : {&flooding, &quiet}) {
    // The links may wait a while (on a slow build, one side's reading may
    // keep the other's waiting) without an idle limit ending them.
    p->a.timings = p->b.timings = LinkTimings{};
    tcp::acceptor acceptor(p->io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(p->io), server(p->io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    p->spawn(p->a, p->a.inputs(std::move(client), Role::Client, "pw"));
    auto in = p->b.inputs(std::move(server), Role::Server, "pw");
    hand_events_to(in, event_tx);
    p->spawn(p->b, std::move(in));
    p->runner = std::thread([p] { p->io.run(); });
    ASSERT_TRUE(wait_until([&] { return p->a.peers.size() == 1 && p->b.peers.size() == 1; }));
    drains.emplace_back([p, &draining] {
      while (draining) (void)p->b.incoming_rx.recv_blocking_for(10ms);
    });
  }
  const SocketAddr core = SocketAddr::v4(127, 0, 0, 1, 4002);

  constexpr std::uint32_t kSent = 3000;
  auto sender = flooding.a.peers.outbound_sender(core);
  ASSERT_TRUE(sender);
  std::thread flood([&] {
    for (std::uint32_t i = 1; i <= kSent;) {
      const auto sent = sender->try_send(wire::ScreenInfo{i, 1080, 0, 0, 1000});
      if (sent.ok()) ++i;
      else if (sent.status == channel::SendStatus::Closed) return;
      else std::this_thread::sleep_for(1ms);
    }
  });
  // The flooding link's share fills (beside the two links' PeerConnected),
  // and no more.
  const std::size_t most = kLinkEventShare + 2;
  EXPECT_TRUE(wait_until([&] { return event_tx.queued() >= most; }, 60s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(event_tx.queued(), most);
  // The other peer's message is let in at once.
  auto other = quiet.a.peers.outbound_sender(core);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->try_send(wire::InputDevicesRequest{}).ok());
  EXPECT_TRUE(wait_until([&] { return event_tx.queued() == most + 1; }, 1s));

  // Taken again: every screen the flooding peer sent arrives, in order.
  std::vector<std::uint32_t> widths;
  std::size_t asked = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       (widths.empty() || widths.back() != kSent) && std::chrono::steady_clock::now() < deadline;) {
    auto r = event_rx.recv_blocking_for(100ms);
    if (r.status != channel::RecvStatus::Item) continue;
    if (auto* info = std::get_if<PeerScreenInfo>(&*r.item); info && info->h == 1080) widths.push_back(info->w);
    if (std::holds_alternative<InputDevicesRequested>(*r.item)) ++asked;
  }
  flood.join();
  draining = false;
  for (auto& d : drains) d.join();
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths.size(), kSent);
  EXPECT_EQ(widths.back(), kSent);
  EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end()));
  EXPECT_EQ(asked, 1u);
  EXPECT_FALSE(flooding.b.done());
  EXPECT_FALSE(quiet.b.done());
}

// A far machine A reaches this core C by two links, through B and through
// D, and C takes the first copy of each of A's events, whichever link
// brings it. A press's hand-over may take a while (the injection thread
// posting it) while the other link brings the release: each release is
// still handed over after its press, once.
TEST(PeerConnection, AFarMachinesInputIsHandedOverInTheOrderMadeWhicheverLinkBringsIt) {
  struct SlowPresses final : IncomingSink {
    std::mutex mu;
    std::vector<std::string> got;
    static bool is_press(const wire::IncomingPeerMessage& item) {
      return std::holds_alternative<wire::MousePress>(item.message);
    }
    void note(const wire::IncomingPeerMessage& item) {
      std::lock_guard lock(mu);
      if (is_press(item)) got.push_back("press");
      if (std::holds_alternative<wire::MouseRelease>(item.message)) got.push_back("release");
    }
    std::vector<std::string> taken() {
      std::lock_guard lock(mu);
      return got;
    }
    asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) override {
      if (is_press(item)) {
        asio::steady_timer posting(co_await asio::this_coro::executor, 50ms);
        co_await posting.async_wait(asio::use_awaitable);
      }
      note(item);
      co_return true;
    }
    bool deliver_input(wire::IncomingPeerMessage item) override {
      if (is_press(item)) std::this_thread::sleep_for(50ms);
      note(item);
      return true;
    }
  };
  asio::io_context io;
  Side b{"dev-b", 4002}, d{"dev-d", 4004};
  // C's two ends of the links share what a core shares between its links.
  Side cb{"dev-c", 4003}, cd{"dev-c", 4003};
  RoutedSeen seen;
  InputOrder order;
  auto sink = std::make_shared<SlowPresses>();
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  for (auto [peer, c] : {std::pair{&b, &cb}, std::pair{&d, &cd}}) {
    tcp::socket client(io), server(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    spawn_side(io, *peer, peer->inputs(std::move(client), Role::Client, "pw"));
    auto in = c->inputs(std::move(server), Role::Server, "pw");
    in.routed_seen = &seen;
    in.input_order = &order;
    in.incoming = IncomingOutlet(sink);
    spawn_side(io, *c, std::move(in));
  }
  std::vector<std::thread> runners;
  for (int i = 0; i < 2; ++i) runners.emplace_back([&io] { io.run(); });
  ASSERT_TRUE(wait_until([&] { return b.peers.size() == 1 && d.peers.size() == 1; }));

  constexpr std::uint64_t kClicks = 5;
  const SocketAddr core = SocketAddr::v4(127, 0, 0, 1, 4003);
  auto via_b = b.peers.outbound_sender(core);
  auto via_d = d.peers.outbound_sender(core);
  ASSERT_TRUE(via_b && via_d);
  for (std::uint64_t seq = 1; seq <= 2 * kClicks; ++seq) {
    wire::Routed env;
    env.origin_device_id = "dev-a";
    env.origin_seq = seq;
    env.ttl = wire::kRoutedTtl - 1;
    env.target_device_id = "dev-c";
    env.payload = wire::encode_message(seq % 2 == 1 ? wire::Message(wire::MousePress{0}) : wire::MouseRelease{0});
    ASSERT_TRUE(via_b->try_send(env).ok());
    ASSERT_TRUE(via_d->try_send(env).ok());
  }
  EXPECT_TRUE(wait_until([&] { return sink->taken().size() >= 2 * kClicks; }, 10s));
  std::vector<std::string> expected;
  for (std::uint64_t i = 0; i < kClicks; ++i) expected.insert(expected.end(), {"press", "release"});
  // Both copies of every event have come once the last one's have.
  EXPECT_EQ(sink->taken(), expected);

  for (Side* s : {&b, &d, &cb, &cd}) s->stop.fire();
  for (auto& t : runners) t.join();
}

// With the real limits, seconds long, the stop signal and an entry leaving
// the table end a link at once: nothing waits for a poll or a limit.
TEST(PeerConnection, StopAndLeavingTheTableEndTheLinkAtOnce) {
  pondrel::testing::LogCapture logs("info");
  {
    Pair p;
    p.a.timings = p.b.timings = LinkTimings{};
    p.start("pw", "pw");
    ASSERT_TRUE(wait_until([&] { return p.a.peers.size() == 1 && p.b.peers.size() == 1; }));
    p.a.peers.clear();
    ASSERT_TRUE(wait_until([&] { return p.a.done(); }, 1s));
    EXPECT_TRUE(*p.a.result);
    EXPECT_TRUE(logs.contains("Peer 127.0.0.1:4002 left the peer table; closing its connection"));
    ASSERT_TRUE(wait_until([&] { return p.b.done(); }, 1s));  // b reads the close
  }
  {
    Pair p;
    p.a.timings = p.b.timings = LinkTimings{};
    p.start("pw", "pw");
    ASSERT_TRUE(wait_until([&] { return p.a.peers.size() == 1 && p.b.peers.size() == 1; }));
    p.b.stop.fire();
    ASSERT_TRUE(wait_until([&] { return p.b.done(); }, 1s));
    EXPECT_TRUE(*p.b.result);
    ASSERT_TRUE(wait_until([&] { return p.a.done(); }, 1s));
    EXPECT_EQ(p.a.peers.size() + p.b.peers.size(), 0u);
  }
}

TEST(PeerConnection, WrongPasswordIsRejectedOnBothSides) {
  pondrel::testing::LogCapture logs("debug");
  Pair p;
  p.start("wrong", "pw");
  ASSERT_TRUE(wait_until([&] { return p.a.done() && p.b.done(); }));
  ASSERT_FALSE(*p.a.result);
  EXPECT_EQ(p.a.result->error().text, "server rejected auth");
  EXPECT_EQ(p.a.result->error().kind, ErrorKind::PermissionDenied);
  ASSERT_FALSE(*p.b.result);
  EXPECT_EQ(p.b.result->error().text, "auth failed");
  auto rejected = p.a.events_of<AuthRejected>();
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].device_id, "dev-b");
  EXPECT_EQ(p.a.peers.size() + p.b.peers.size(), 0u);
  EXPECT_TRUE(logs.contains("because group ID or password did not match"));
}

// A device id longer than any this system makes is not linked, whichever
// side announces it; a long machine name is taken cut short.
TEST(PeerConnection, APeersIdentityIsTakenWithinTheTextBounds) {
  for (bool dialling : {true, false}) {
    Pair p;
    (dialling ? p.a : p.b).device = std::string(wire::kMaxDeviceIdBytes + 1, 'd');
    p.start("pw", "pw");
    Side& refusing = dialling ? p.b : p.a;
    ASSERT_TRUE(wait_until([&] { return refusing.done(); })) << "dialling=" << dialling;
    ASSERT_FALSE(*refusing.result);
    EXPECT_EQ(refusing.result->error().text, "peer device id too long");
    EXPECT_EQ(refusing.peers.size(), 0u);
    EXPECT_TRUE(refusing.events_of<PeerConnected>().empty());
  }
  Pair p;
  p.a.device = std::string(200, 'a');  // its machine name, "machine-" and the id, is 208 bytes
  p.start("pw", "pw");
  ASSERT_TRUE(wait_until([&] { return !p.b.events_of<PeerConnected>().empty(); }));
  EXPECT_EQ(p.b.events_of<PeerConnected>()[0].machine_name, ("machine-" + p.a.device).substr(0, wire::kMaxNameBytes));
}

// A peer that authenticates and then falls silent is dropped after the idle limit.
TEST(PeerConnection, SilentPeerIsDroppedAfterTheIdleLimit) {
  asio::io_context io;
  Side b{"dev-b", 4002};
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket client(io), server(io);
  client.connect(acceptor.local_endpoint());
  acceptor.accept(server);
  auto in = b.inputs(std::move(server), Role::Server, "pw");
  asio::co_spawn(io,
                 [&, in = std::move(in)]() mutable -> asio::awaitable<void> {
                   auto r = co_await run_peer_connection(std::move(in));
                   std::lock_guard lock(b.mu);
                   b.result = std::move(r);
                 },
                 asio::detached);
  asio::co_spawn(io,
                 [&]() -> asio::awaitable<void> {
                   auto link = co_await exchange_frame_hello(client, os_random());
                   auto key = crypto::hash_share_credentials("desk", "pw");
                   wire::Auth auth{"desk",
                             crypto::auth_proof(key, crypto::AuthRole::Client, link->writer.prefix(),
                                                link->reader.peer_prefix()),
                             "dev-silent", "silent", 0, 0};
                   const crypto::Key frame_key = crypto::derive_frame_key();
                   const wire::Message hello_auth = auth;
                   co_await write_encrypted_frame(client, link->writer, frame_key, hello_auth);
                   co_await read_encrypted_frame(client, link->reader, frame_key);
                   // Say nothing more; keep reading so the writer never blocks.
                   for (;;) {
                     auto m = co_await read_encrypted_frame(client, link->reader, key);
                     if (!m) co_return;
                   }
                 },
                 asio::detached);
  std::thread runner([&] { io.run(); });
  ASSERT_TRUE(wait_until([&] { return b.peers.size() == 1; }));
  // Keyed by the raw address: the peer announced port 0.
  EXPECT_EQ(b.peers.addresses()[0].port, client.local_endpoint().port());
  const auto registered = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return b.done(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - registered, 350ms);
  ASSERT_FALSE(*b.result);
  EXPECT_EQ(b.result->error().text, "peer idle timeout");
  EXPECT_EQ(b.peers.size(), 0u);
  EXPECT_EQ(b.events_of<PeerDisconnected>().size(), 1u);
  std::error_code ec;
  client.close(ec);
  runner.join();
}

TEST(PeerTable, DirectionPolicyKeepsTheConnectionDialledByTheSmallerId) {
  auto entry = [](bool outbound, std::uint64_t id) {
    PeerEntry e;
    e.device_id = "dev-b";
    e.outbound = outbound;
    e.connection_id = id;
    e.outbound_sender = make_outbound_queue().first;
    return e;
  };
  const auto addr = SocketAddr::v4(127, 0, 0, 1, 4002);
  // Local "dev-a" < "dev-b": our outbound connection is the preferred one.
  PeerTable t;
  EXPECT_EQ(t.register_connection(addr, entry(true, 1), "dev-a"), Registration::Registered);
  EXPECT_EQ(t.register_connection(addr, entry(false, 2), "dev-a"), Registration::Suppressed);
  EXPECT_FALSE(t.remove_if_owned(addr, "dev-b", 2));
  PeerTable u;
  EXPECT_EQ(u.register_connection(addr, entry(false, 1), "dev-a"), Registration::Registered);
  EXPECT_EQ(u.register_connection(addr, entry(true, 2), "dev-a"), Registration::Registered);
  EXPECT_FALSE(u.remove_if_owned(addr, "dev-b", 1));  // the stale task leaves the new entry alone
  EXPECT_TRUE(u.remove_if_owned(addr, "dev-b", 2));
  // Seen from "dev-z", the peer's outbound (our inbound) connection wins.
  PeerTable v;
  EXPECT_EQ(v.register_connection(addr, entry(false, 1), "dev-z"), Registration::Registered);
  EXPECT_EQ(v.register_connection(addr, entry(true, 2), "dev-z"), Registration::Suppressed);
}

TEST(PeerTable, AMachineBeyondTheMostALayoutShowsIsRefusedWhileTheOthersKeepTheirLinks) {
  auto entry = [](std::string device) {
    PeerEntry e;
    e.device_id = std::move(device);
    e.outbound_sender = make_outbound_queue().first;
    return e;
  };
  auto addr = [](std::size_t i) {
    return SocketAddr::v4(10, 0, static_cast<std::uint8_t>(i / 200), static_cast<std::uint8_t>(i % 200 + 1), 4002);
  };
  PeerTable t;
  for (std::size_t i = 0; i < kMaxPeerLinks; ++i)
    ASSERT_EQ(t.register_connection(addr(i), entry("dev-" + std::to_string(i)), "dev-a"), Registration::Registered);
  EXPECT_EQ(t.register_connection(addr(kMaxPeerLinks), entry("dev-new"), "dev-a"), Registration::Full);
  EXPECT_FALSE(t.has_device("dev-new"));
  // A machine already linked may link again, at its address or another.
  EXPECT_EQ(t.register_connection(addr(3), entry("dev-3"), "dev-a"), Registration::Registered);
  EXPECT_EQ(t.register_connection(addr(kMaxPeerLinks + 1), entry("dev-4"), "dev-a"), Registration::Registered);
  EXPECT_EQ(t.size(), kMaxPeerLinks);
  // Once one goes, a new machine gets its place.
  ASSERT_TRUE(t.remove_if_owned(addr(5), "dev-5", 0));
  EXPECT_EQ(t.register_connection(addr(kMaxPeerLinks), entry("dev-new"), "dev-a"), Registration::Registered);
}

}  // namespace
}  // namespace pondrel::peer_link
