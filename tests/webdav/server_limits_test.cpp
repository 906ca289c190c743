// What a local process can do to the server: knock outside the secret
// prefix, use other methods, send a huge head, stall half way, or open
// hundreds of connections at once. Each gets its answer or is closed, and
// the others are still served.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "webdav/fake_peer.hpp"
#include "webdav/raw_client.hpp"

namespace pondrel::webdav::testing {
namespace {

ServerLimits quick_limits() {
  ServerLimits l;
  l.idle_timeout = std::chrono::milliseconds(300);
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
  FakePeerServer s(quick_limits());
  ASSERT_TRUE(s.server);
  RawClient big(s.server->port());
  ASSERT_TRUE(big.connected());
  // The whole mebibyte goes out: the server reads past its limit only to
  // drop it, so the client is not reset before it reads the answer.
  const std::string head = "GET /" + std::string(kTestSecret) + "/ HTTP/1.1\r\nX-Fill: " +
                           std::string(1024 * 1024, 'a') + "\r\n\r\n";
  EXPECT_TRUE(big.send(head));
  const auto answer = big.read_all();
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

TEST(WebDavLimits, FiveHundredConnectionsAtOnceAreAllAnswered) {
  // Silence is not what is tested here: on a busy machine a client's
  // thread may take a while before it sends.
  ServerLimits limits = quick_limits();
  limits.idle_timeout = std::chrono::seconds(20);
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
