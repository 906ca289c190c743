// What a local process can do to the server: knock outside the secret
// prefix, use other methods, send a huge head, stall half way, hold every
// place with connections that send nothing, or open hundreds of connections
// at once. Each gets its answer or is closed, and the others are still
// served.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "webdav/connection_slots.hpp"
#include "webdav/fake_peer.hpp"
#include "webdav/raw_client.hpp"

namespace pondrel::webdav::testing {
namespace {

ServerLimits quick_limits() {
  ServerLimits l;
  l.request_timeout = std::chrono::milliseconds(300);
  l.max_connections = 32;
  return l;
}

std::string request(std::uint16_t port, const std::string& bytes) {
  RawClient c(port);
  if (!c.connected() || !c.send(bytes)) return "<no connection>";
  return c.read_all().value_or("<no close>");
}

TEST(WebDavLimits, RequestsOutsideThePrefixOrWithOtherMethodsAreRefused) {
  FakePeerServer s(quick_limits());
  ASSERT_TRUE(s.server);
  s.add_file(std::string(kTestSecret.substr(0, 16)) + "/f.txt", "0123456789");
  s.allow_paste();
  const std::string inside = "/" + std::string(kTestSecret);
  const struct {
    std::string head;
    std::string status;
  } cases[] = {
      {"PROPFIND / HTTP/1.1\r\nDepth: 1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /0123456789abcdef/f.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"HEAD /0123456789abcdef0123456789abcdeg/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"OPTIONS " + inside + "x/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"PUT " + inside + "/0123456789abcdef/f.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE " + inside + "/0123456789abcdef/f.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET " + inside + "/0123456789abcdef/missing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET " + inside + "/0123456789abcdef HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"HEAD " + inside + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line(request(s.server->port(), c.head)), c.status) << c.head;
  // None of them reached the peer.
  EXPECT_TRUE(s.requests().empty());
}

TEST(WebDavLimits, AHugeHeadGetsItsAnswerAndTheServerGoesOn) {
  // The size is what is refused, never the time: the mebibyte may take a
  // while to go out on a busy machine, and a close for time would reset the
  // client before it reads the answer.
  ServerLimits limits = quick_limits();
  limits.request_timeout = std::chrono::seconds(60);
  limits.drain_wait = std::chrono::seconds(60);
  FakePeerServer s(limits);
  ASSERT_TRUE(s.server);
  RawClient big(s.server->port());
  ASSERT_TRUE(big.connected());
  // The whole mebibyte goes out: the server reads past its limit only to
  // drop it, so the client is not reset before it reads the answer.
  const std::string head = "GET /" + std::string(kTestSecret) + "/ HTTP/1.1\r\nX-Fill: " +
                           std::string(1024 * 1024, 'a') + "\r\n\r\n";
  EXPECT_TRUE(big.send(head));
  const auto answer = big.read_all(std::chrono::seconds(60));
  ASSERT_TRUE(answer);
  EXPECT_EQ(status_line(*answer), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(status_line(request(s.server->port(), "OPTIONS /" + std::string(kTestSecret) + "/ HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 200 OK");
}

TEST(WebDavLimits, AHalfRequestThatStallsIsClosedWhileOthersAreServed) {
  FakePeerServer s(quick_limits());
  ASSERT_TRUE(s.server);
  RawClient stalled(s.server->port());
  ASSERT_TRUE(stalled.send("PROPFIND /" + std::string(kTestSecret) + "/ HTTP/1.1\r\nDep"));
  EXPECT_EQ(status_line(request(s.server->port(), "OPTIONS /" + std::string(kTestSecret) + "/ HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 200 OK");
  const auto began = std::chrono::steady_clock::now();
  const auto answer = stalled.read_all(std::chrono::seconds(3));
  ASSERT_TRUE(answer) << "the stalled connection was never closed";
  EXPECT_EQ(*answer, "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
}

// The order in which places are given up, without sockets: the oldest
// connection still waiting for its request goes, once it had its grace; a
// connection being answered stays; dropped ones count until their threads
// end, up to twice the places.
TEST(WebDavLimits, TheLongestWaitingConnectionGivesWayAfterItsGrace) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  ConnectionSlots slots(2, 100ms);
  const auto first = slots.add(10, t0);
  const auto second = slots.add(11, t0 + 10ms);
  EXPECT_TRUE(slots.request_arrived(first));  // being answered: never dropped

  auto room = slots.make_room(t0 + 50ms);
  EXPECT_FALSE(room.accept);
  EXPECT_EQ(room.retry_at, t0 + 110ms);
  room = slots.make_room(t0 + 110ms);
  EXPECT_TRUE(room.accept);
  EXPECT_EQ(room.dropped, 11);
  EXPECT_FALSE(slots.request_arrived(second));  // its request came too late
  EXPECT_EQ(slots.live(), 1u);
  EXPECT_EQ(slots.held(), 2u);

  const auto third = slots.add(12, t0 + 120ms);
  room = slots.make_room(t0 + 500ms);
  EXPECT_EQ(room.dropped, 12);
  slots.add(13, t0 + 500ms);
  // Four held, two of them dropped and not yet ended: room only once one ends.
  room = slots.make_room(t0 + 10s);
  EXPECT_FALSE(room.accept);
  EXPECT_FALSE(room.retry_at);
  slots.release(second);
  slots.release(third);
  room = slots.make_room(t0 + 10s);
  EXPECT_TRUE(room.accept);
  EXPECT_EQ(room.dropped, 13);
  EXPECT_EQ(slots.drop_all_waiting(), std::vector<int>{});
}

// Connections that send nothing (or part of a request line) hold every place
// and more wait behind them; the server's own time-out is far off, so only
// their giving way lets a real request through.
TEST(WebDavLimits, IdleConnectionsGiveWayToARealRequest) {
  ServerLimits limits = quick_limits();
  limits.max_connections = 8;
  limits.request_timeout = std::chrono::seconds(20);
  limits.give_way_after = std::chrono::milliseconds(50);
  const std::string ask = "PROPFIND /" + std::string(kTestSecret) + "/ HTTP/1.1\r\nDepth: 0\r\n\r\n";
  for (const bool partial : {false, true}) {
    for (const int idle_count : {8, 30}) {
      SCOPED_TRACE(::testing::Message() << idle_count << (partial ? " half-sent" : " silent") << " connections");
      FakePeerServer s(limits);
      ASSERT_TRUE(s.server);
      std::vector<std::unique_ptr<RawClient>> idle;
      for (int i = 0; i < idle_count; ++i) {
        idle.push_back(std::make_unique<RawClient>(s.server->port()));
        ASSERT_TRUE(idle.back()->connected());
        if (partial) {
          ASSERT_TRUE(idle.back()->send(ask.substr(0, 3)));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto began = std::chrono::steady_clock::now();
      EXPECT_EQ(status_line(request(s.server->port(), ask)), "HTTP/1.1 207 Multi-Status");
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
      // The oldest gave way: closed without an answer.
      EXPECT_EQ(idle.front()->read_all(std::chrono::seconds(3)), std::optional<std::string>(""));
    }
  }
}

// A body whose length is in doubt is refused as soon as the head is in,
// not after the request's time-out.
TEST(WebDavLimits, AnAmbiguousBodyLengthIsRefusedAtOnce) {
  ServerLimits limits = quick_limits();
  limits.request_timeout = std::chrono::seconds(20);
  FakePeerServer s(limits);
  ASSERT_TRUE(s.server);
  const std::string line = "PROPFIND /" + std::string(kTestSecret) + "/ HTTP/1.1\r\n";
  for (const std::string lengths : {"Content-Length: 0\r\nContent-Length: 100\r\n",
                                    "Content-Length: 100\r\ncontent-length: 0\r\n", "Content-Length: 12x\r\n",
                                    "Content-Length: -1\r\n", "Content-Length:\r\n"}) {
    const auto began = std::chrono::steady_clock::now();
    RawClient c(s.server->port());
    ASSERT_TRUE(c.send(line + lengths + "\r\n"));
    EXPECT_EQ(status_line(c.read_all(std::chrono::seconds(3)).value_or("<no close>")), "HTTP/1.1 400 Bad Request")
        << lengths;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3)) << lengths;
  }
  // The same length twice leaves no doubt.
  EXPECT_EQ(status_line(request(s.server->port(), line + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab")),
            "HTTP/1.1 207 Multi-Status");
}

TEST(WebDavLimits, FiveHundredConnectionsAtOnceAreAllAnswered) {
  // Silence is not what is tested here: on a busy machine a client's
  // thread may take a while before it sends. Nobody gives way before the
  // answers' own time limit, so a newcomer gets a place only as an answered
  // connection ends, and only if that end wakes the accept thread.
  ServerLimits limits = quick_limits();
  limits.request_timeout = std::chrono::seconds(20);
  limits.give_way_after = std::chrono::seconds(60);
  FakePeerServer s(limits);
  ASSERT_TRUE(s.server);
  constexpr int kClients = 500;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<RawClient>(s.server->port()));
  // All are connected before any has sent a byte: the server has more
  // open connections than it serves at once.
  const std::string ask = "PROPFIND /" + std::string(kTestSecret) + "/ HTTP/1.1\r\nDepth: 0\r\n\r\n";
  std::vector<std::future<std::string>> answers;
  for (auto& c : clients)
    answers.push_back(std::async(std::launch::async, [&c, &ask] {
      if (!c->connected() || !c->send(ask)) return std::string("<no connection>");
      auto answer = c->read_all(std::chrono::seconds(20)).value_or("<no close>");
      c.reset();  // as a client does once it has its answer
      return answer;
    }));
  int multistatus = 0;
  for (auto& a : answers) multistatus += status_line(a.get()) == "HTTP/1.1 207 Multi-Status";
  EXPECT_EQ(multistatus, kClients);
}

}  // namespace
}  // namespace pondrel::webdav::testing
