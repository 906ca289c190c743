// A user's connect to a peer over loopback, between two cores' networks in
// one process, each on its own runtime as the core runs it.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "crypto/share_credentials.hpp"
#include "peer_link/net_tasks.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using pondrel::testing::wait_until;

// Holds a link's reader in its first delivery until let go, as a machine
// that does not run holds it: what came behind, the peer's close too, stays
// unread.
class HeldReader : public IncomingSink {
 public:
  explicit HeldReader(asio::any_io_executor ex) : release_(std::make_shared<channel::Waker>(ex, 1)) {}
  asio::awaitable<bool> deliver(wire::IncomingPeerMessage) override {
    if (!released_.load()) {
      holding_.store(true);
      co_await release_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    }
    co_return true;
  }
  bool deliver_input(wire::IncomingPeerMessage) override { return true; }
  bool holding() const { return holding_.load(); }
  void let_go() {
    released_.store(true);
    channel::wake_waker(*release_);
  }

 private:
  std::shared_ptr<channel::Waker> release_;
  std::atomic<bool> released_{false};
  std::atomic<bool> holding_{false};
};

// One core's network as the core starts it: two workers on its runtime,
// its table of peers, its server once it listens.
struct Core {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::shared_ptr<HeldReader> reader = std::make_shared<HeldReader>(io.get_executor());
  std::shared_ptr<NetState> net;
  channel::Receiver<CoreEvent> events;
  std::vector<std::thread> workers;

  explicit Core(const std::string& device) {
    CoreChannels channels;
    std::tie(channels.event_sender, channels.event_receiver) = channel::make_channel<CoreEvent>(0);
    channels.incoming = IncomingOutlet(reader);
    auto credentials =
        std::make_shared<crypto::ShareCredentialsStore>(crypto::ShareCredentials::make("desk", std::string("pw")));
    net = std::make_shared<NetState>(device, device, std::move(channels), std::move(credentials), CancelSignal(), 1);
    net->executor = io.get_executor();
    events = std::move(*net->parked_events.take());
    for (int i = 0; i < 2; ++i) workers.emplace_back([this] { io.run(); });
  }
  ~Core() {
    net->stop.fire();
    reader->let_go();
    (void)wait_until([&] { return net->peer_table.size() == 0; }, 2s);
    work.reset();
    io.stop();
    for (auto& t : workers) t.join();
    channel::begin_runtime_teardown(io);
  }

  SocketAddr listen() {
    start_tcp_server_task(net);
    if (!wait_until([&] { return net->listen_port.load() != 0; })) return {};
    return SocketAddr::v4(127, 0, 0, 1, net->listen_port.load());
  }
  // The GUI's connect, as the core carries it out.
  Result<void> user_connect(const SocketAddr& to, std::chrono::milliseconds limit = kUserConnectLimit) {
    return asio::co_spawn(io, connect_to_address(net, to, limit, true), asio::use_future).get();
  }
  // The link's entry at `at`: its connection and whether a connect waits on it.
  std::optional<std::pair<std::uint64_t, bool>> entry(const SocketAddr& at) {
    std::optional<std::pair<std::uint64_t, bool>> out;
    net->peer_table.with_entry(at, [&](PeerEntry& e) { out.emplace(e.connection_id, e.connect_wait.get() != nullptr); });
    return out;
  }
  // How many of what was heard so far are of kind E.
  template <class E>
  std::size_t taken_now() {
    std::size_t n = 0;
    for (auto r = events.try_recv(); r.item; r = events.try_recv()) n += std::holds_alternative<E>(*r.item);
    return n;
  }
  template <class E>
  std::optional<E> next_event(std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      auto r = events.recv_blocking_for(until - now);
      if (!r.item) return std::nullopt;
      if (auto* e = std::get_if<E>(&*r.item)) return *e;
    }
    return std::nullopt;
  }
};

// B links to C and holds its reader; C ends the link, and B's user asks
// to connect to C before B has read that: the ask is answered at once, as
// the address is still linked.
void ask_while_the_link_ends(Core& b, Core& c, SocketAddr& to_c) {
  c.reader->let_go();
  to_c = c.listen();
  ASSERT_NE(to_c.port, 0);
  ASSERT_TRUE(b.user_connect(to_c));
  ASSERT_TRUE(c.next_event<PeerConnected>());
  ASSERT_TRUE(b.next_event<PeerConnected>());
  ASSERT_TRUE(wait_until([&] { return b.reader->holding(); }));

  c.net->peer_table.clear();
  ASSERT_TRUE(c.next_event<PeerDisconnected>());
  ASSERT_TRUE(b.net->peer_table.contains(to_c));
  EXPECT_TRUE(b.user_connect(to_c));
}

// The peer closed the link and this side has not read that yet: the table
// still holds the link when the user asks to connect. The connect is not
// lost: once the old link has ended, a new one is dialled.
TEST(UserConnect, AskedWhileTheLinkIsEndingUnseenLinksAgainOnceItHasEnded) {
  Core b("dev-b"), c("dev-c");
  SocketAddr to_c;
  ASSERT_NO_FATAL_FAILURE(ask_while_the_link_ends(b, c, to_c));

  b.reader->let_go();
  ASSERT_TRUE(b.next_event<PeerDisconnected>());
  ASSERT_TRUE(c.next_event<PeerConnected>());
  EXPECT_TRUE(b.next_event<PeerConnected>());
  EXPECT_TRUE(b.net->peer_table.contains(to_c));
}

// A new share ends the link as well (the table is cleared): the connect
// asked while the link was ending under the old share brings no link of the
// old share back.
TEST(UserConnect, AskedWhileTheLinkIsEndingThenANewShareDialsNothing) {
  pondrel::testing::LogCapture logs("info");
  Core b("dev-b"), c("dev-c");
  SocketAddr to_c;
  ASSERT_NO_FATAL_FAILURE(ask_while_the_link_ends(b, c, to_c));

  // B's user gives it another share, as the core applies a new one.
  b.net->share_credentials->replace(crypto::ShareCredentials::make("other", std::string("pw2")));
  b.net->peer_table.clear();
  EXPECT_TRUE(wait_until([&] {
    return logs.contains("Not connecting to " + to_c.to_string() + " again: the share changed since the connect was asked");
  }));
  b.reader->let_go();
  EXPECT_EQ(c.taken_now<PeerConnected>(), 0u);
}

// A link that stays serves the ask at once, and the wait the ask left with
// it goes once the ask's limit has passed, with no dial.
TEST(UserConnect, AskedWhileTheLinkStaysIsDoneAndItsWaitGoesAtItsLimit) {
  Core b("dev-b"), c("dev-c");
  b.reader->let_go();
  c.reader->let_go();
  const SocketAddr to_c = c.listen();
  ASSERT_NE(to_c.port, 0);
  ASSERT_TRUE(b.user_connect(to_c));
  ASSERT_TRUE(c.next_event<PeerConnected>());
  ASSERT_TRUE(b.next_event<PeerConnected>());
  const auto before = b.entry(to_c);
  ASSERT_TRUE(before);

  EXPECT_TRUE(b.user_connect(to_c, 1s));
  EXPECT_EQ(b.entry(to_c), std::make_pair(before->first, true));
  EXPECT_TRUE(wait_until([&] { return b.entry(to_c) == std::make_pair(before->first, false); }));
  EXPECT_EQ(c.taken_now<PeerConnected>(), 0u);
}

// However often a user asks while a link stands, its entry holds one wait,
// whose end only moves on; the wait ends once that end has passed, unless
// the entry went first, however it went.
TEST(PeerTable, AnEntryHoldsOneConnectWaitAndTellsItWhenItGoes) {
  using steady = ConnectWait::steady;
  const auto addr = SocketAddr::v4(127, 0, 0, 1, 4002);
  const auto t0 = steady::now();
  const auto wait = [&](steady::duration d) {
    return std::make_shared<ConnectWait>(t0 + d, std::weak_ptr<channel::Waker>());
  };
  const auto entry = [](std::uint64_t id) {
    PeerEntry e;
    e.device_id = "dev-b";
    e.outbound = true;
    e.connection_id = id;
    e.outbound_sender = make_outbound_queue().first;
    return e;
  };

  PeerTable t;
  EXPECT_EQ(t.ask_connect_wait(addr, wait(5s)), ConnectWaitAsk::NoEntry);
  ASSERT_EQ(t.register_connection(addr, entry(1), "dev-a"), Registration::Registered);
  const auto first = wait(5s);
  EXPECT_EQ(t.ask_connect_wait(addr, first), ConnectWaitAsk::Kept);
  EXPECT_EQ(t.ask_connect_wait(addr, wait(7s)), ConnectWaitAsk::Joined);
  EXPECT_EQ(t.ask_connect_wait(addr, wait(6s)), ConnectWaitAsk::Joined);
  EXPECT_EQ(first->end(), t0 + 7s);
  EXPECT_EQ(t.end_connect_wait(addr, *first, t0 + 5s), ConnectWaitEnd::MovedOn);
  EXPECT_EQ(t.end_connect_wait(addr, *first, t0 + 7s), ConnectWaitEnd::GivenBack);
  EXPECT_FALSE(first->has_left());
  const auto later = wait(5s);
  EXPECT_EQ(t.ask_connect_wait(addr, later), ConnectWaitAsk::Kept);  // the next ask waits anew
  EXPECT_TRUE(t.remove_if_owned(addr, "dev-b", 1));
  EXPECT_TRUE(later->has_left());
  EXPECT_FALSE(first->has_left());

  struct Going {
    const char* how;
    std::function<void(PeerTable&)> go;
  };
  const Going goings[] = {
      {"removed", [&](PeerTable& p) { p.remove_if_owned(addr, "dev-b", 1); }},
      {"replaced by a newer link", [&](PeerTable& p) { p.register_connection(addr, entry(2), "dev-a"); }},
      {"cleared", [](PeerTable& p) { p.clear(); }},
  };
  for (const Going& g : goings) {
    SCOPED_TRACE(g.how);
    PeerTable p;
    ASSERT_EQ(p.register_connection(addr, entry(1), "dev-a"), Registration::Registered);
    const auto w = wait(5s);
    ASSERT_EQ(p.ask_connect_wait(addr, w), ConnectWaitAsk::Kept);
    g.go(p);
    EXPECT_TRUE(w->has_left());
    EXPECT_EQ(p.end_connect_wait(addr, *w, t0 + 5s), ConnectWaitEnd::Left);
  }
}

}  // namespace
}  // namespace pondrel::peer_link
