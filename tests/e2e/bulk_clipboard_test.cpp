// Large clipboard texts between two real cores with the bulk switch on: the
// second connection appears, carries the text, and when it stalls and is cut
// mid-transfer its queue moves to the primary connection and the text still
// arrives whole, with nothing asked for twice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "e2e/cores.hpp"

namespace pondrel::e2e {
namespace {

const fs::path kSs = "/usr/bin/ss";

// Two cores on ephemeral loopback ports with the bulk switch on and one
// share; a dials b at the address given (b's own by default).
struct Pair {
  Core a, b;

  void start() {
    for (Core* c : {&a, &b}) {
      c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
      c->m.env["PONDREL_EXPERIMENTAL_BULK_CLIPBOARD"] = "1";
    }
    ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
    ASSERT_TRUE(share({&a, &b}, "Bulk Share", "secret")) << a.log() << b.log();
  }
  void connect(const SocketAddr& to) {
    a.dial(to);
    ASSERT_TRUE(b.p.wait_for_stderr("authenticated via")) << a.log();
  }
  ~Pair() { stop_all({&a, &b}); }
  bool text_arrived(std::chrono::milliseconds limit) {
    return b.p.wait_for_stderr("[clip:text] recv_end transfer=", limit);
  }
};

std::string text_of(std::size_t size) {
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of the bulk text\n";
  text.resize(size);
  return text;
}

// Established TCP connections whose far end is the port, as ss shows them.
std::size_t connections_to(Machine& m, std::uint16_t port) {
  auto r = m.run(kSs, {"-Htn", "state", "established", "( dport = :" + std::to_string(port) + " )"});
  return lines_of(r.stdout_text).size();
}

TEST(BulkClipboard, ALargeTextOpensASecondConnectionAndArrivesWhole) {
  if (!fs::exists(kSs)) GTEST_SKIP() << "ss (iproute2) is not installed";
  Pair p;
  p.start();
  p.connect(p.b.addr());
  EXPECT_EQ(connections_to(p.a.m, p.b.port), 1u);
  const std::string text = text_of(1024 * 1024 + 7);
  ASSERT_TRUE(p.a.m.copy_text(text));
  ASSERT_TRUE(p.text_arrived(60s)) << p.b.log();
  EXPECT_EQ(p.b.m.sim({"paste"}).stdout_text, text);
  // The primary connection and the bulk channel, both dialled by a.
  EXPECT_EQ(connections_to(p.a.m, p.b.port), 2u);
  EXPECT_TRUE(p.a.p.wait_for_stderr("[net:bulk] connected bulk clipboard channel to"));
  EXPECT_EQ(count_of(p.b.log(), "accepted clipboard channel from 127.0.0.1:"), 1u);
  EXPECT_EQ(count_of(p.b.log(), "connecting clipboard channel"), 0u) << "the accepting side never dials";
}

// A loopback TCP relay between a and b on [::1] and b's port (b listens on
// IPv4 only, so the relay can take that port there): a dials b through it,
// and since the bulk channel goes to the same address, it passes through
// too. The relay tells the two apart by order (primary first).
//
// The cut: after stall_after bytes the relay stops reading the bulk
// channel, so a's write of the next chunk times out and a moves the chunk
// and its queue to the primary connection. The relay holds the first large
// primary frame (the first requeued chunk) until it has passed on every byte
// a wrote before the stall and b has closed its end: then nothing a wrote
// is lost, and b sees it all before the requeued chunks.
//
// The reset: after cut_after bytes the relay reads one more block from a,
// drops it and resets both sides of the bulk channel. What a wrote and the
// relay dropped is gone; no requeue can bring it back.
class Relay {
 public:
  enum class Cut { StallThenDrain, Reset };
  Relay(std::uint16_t upstream_port, std::size_t cut_after, Cut cut = Cut::StallThenDrain)
      : upstream_(upstream_port), stall_after_(cut_after), cut_(cut) {}
  ~Relay() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // Unblocks a pump stuck in a send to a core that stopped reading.
    {
      std::lock_guard lock(mu_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : pumps_) t.join();
    for (int fd : fds_) ::close(fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }

  // False when the machine has no IPv6 loopback or the port is taken there.
  bool listen() {
    listen_fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return false;
    int one = 1;
    ::setsockopt(listen_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Small, so a stalled channel backs up into a's socket quickly.
    int buf = 64 * 1024;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    sa.sin6_port = htons(upstream_);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
    if (::listen(listen_fd_, 8) != 0) return false;
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
  }
  bool stalled() {
    std::lock_guard lock(mu_);
    return stall_started_;
  }
  bool held() {
    std::lock_guard lock(mu_);
    return primary_held_;
  }
  bool reset_done() {
    std::lock_guard lock(mu_);
    return reset_done_;
  }

 private:
  // Bytes, or 0 at the end of the stream, -1 on error or when stopping.
  ssize_t read_some(int fd, std::uint8_t* buf, std::size_t n) {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r < 0) return -1;
      if (r == 0) continue;
      return ::recv(fd, buf, n, 0);
    }
    return -1;
  }
  static bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  void accept_loop() {
    int accepted = 0;
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) continue;
      int up = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      sa.sin_port = htons(upstream_);
      if (::connect(up, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(client);
        ::close(up);
        continue;
      }
      {
        std::lock_guard lock(mu_);
        fds_.push_back(client);
        fds_.push_back(up);
      }
      ++accepted;
      if (accepted == 1) {
        pumps_.emplace_back([this, client, up] { primary_a_to_b(client, up); });
        pumps_.emplace_back([this, client, up] { plain(up, client, false); });
      } else if (accepted == 2 && cut_ == Cut::Reset) {
        pumps_.emplace_back([this, client, up] { bulk_reset(client, up); });
      } else if (accepted == 2) {
        pumps_.emplace_back([this, client, up] { bulk_a_to_b(client, up); });
        pumps_.emplace_back([this, client, up] { plain(up, client, true); });
      } else {
        pumps_.emplace_back([this, client, up] { plain(client, up, false); });
        pumps_.emplace_back([this, client, up] { plain(up, client, false); });
      }
    }
  }
  void plain(int from, int to, bool bulk_back) {
    std::uint8_t buf[16384];
    for (;;) {
      ssize_t n = read_some(from, buf, sizeof buf);
      if (n <= 0 || !write_all(to, buf, static_cast<std::size_t>(n))) break;
    }
    ::shutdown(to, SHUT_WR);
    if (bulk_back) {
      // b has read all it will read from the bulk channel and closed it.
      std::lock_guard lock(mu_);
      bulk_closed_by_b_ = true;
      cv_.notify_all();
    }
  }
  void bulk_a_to_b(int a, int b) {
    std::uint8_t buf[16384];
    std::size_t forwarded = 0;
    bool stalling = false;
    for (;;) {
      if (!stalling && forwarded >= stall_after_) {
        stalling = true;
        std::unique_lock lock(mu_);
        stall_started_ = true;
        // Not reading: a's write times out and it requeues to the primary.
        cv_.wait(lock, [&] { return primary_held_ || stopping_; });
      }
      ssize_t n = read_some(a, buf, sizeof buf);
      if (n <= 0 || !write_all(b, buf, static_cast<std::size_t>(n))) break;
      forwarded += static_cast<std::size_t>(n);
    }
    // a has closed the channel: b reads to its end, then closes its side.
    ::shutdown(b, SHUT_WR);
  }
  // Both directions in one thread, so this pump alone owns both sockets
  // when it resets them.
  void bulk_reset(int a, int b) {
    std::uint8_t buf[16384];
    std::size_t forwarded = 0;
    while (!stopping_) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, 100) <= 0) continue;
      if (p[1].revents != 0) {
        ssize_t n = ::recv(b, buf, sizeof buf, 0);
        if (n <= 0 || !write_all(a, buf, static_cast<std::size_t>(n))) return;
      }
      if (p[0].revents == 0) continue;
      ssize_t n = ::recv(a, buf, sizeof buf, 0);
      if (n <= 0) return;
      if (forwarded >= stall_after_) break;  // read, never passed on
      if (!write_all(b, buf, static_cast<std::size_t>(n))) return;
      forwarded += static_cast<std::size_t>(n);
    }
    const linger abort{1, 0};
    std::lock_guard lock(mu_);
    for (int fd : {a, b}) {
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      std::erase(fds_, fd);
      ::close(fd);
    }
    reset_done_ = true;
  }
  // Frame by frame ("PD", LEB128 length, then that many bytes) after the
  // 12-byte hello, so a held frame is held whole.
  void primary_a_to_b(int a, int b) {
    std::vector<std::uint8_t> pending;
    std::uint8_t buf[16384];
    auto fill = [&](std::size_t need) {
      while (pending.size() < need) {
        ssize_t n = read_some(a, buf, sizeof buf);
        if (n <= 0) return false;
        pending.insert(pending.end(), buf, buf + n);
      }
      return true;
    };
    auto pass = [&](std::size_t n) {
      bool ok = write_all(b, pending.data(), n);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
      return ok;
    };
    bool ok = fill(12) && pass(12);
    while (ok) {
      if (!fill(3)) break;
      if (pending[0] != 'P' || pending[1] != 'D') break;
      std::uint64_t length = 0;
      std::size_t at = 2;
      bool whole = true;
      for (int shift = 0; whole; shift += 7) {
        whole = fill(at + 1);
        if (!whole) break;
        length |= std::uint64_t(pending[at] & 0x7f) << shift;
        if ((pending[at++] & 0x80) == 0) break;
      }
      if (!whole || !fill(at + length)) break;
      if (length > 4096) {
        std::unique_lock lock(mu_);
        if (stall_started_ && !bulk_closed_by_b_) {
          primary_held_ = true;
          cv_.notify_all();
          cv_.wait(lock, [&] { return bulk_closed_by_b_ || stopping_; });
        }
      }
      ok = pass(at + length);
    }
    ::shutdown(b, SHUT_WR);
  }

  std::uint16_t upstream_;
  std::size_t stall_after_;
  Cut cut_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> pumps_;
  std::vector<int> fds_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stall_started_ = false;
  bool primary_held_ = false;
  bool bulk_closed_by_b_ = false;
  bool reset_done_ = false;
};

TEST(BulkClipboard, AStalledAndCutBulkChannelHandsItsQueueToThePrimaryAndTheTextStillArrives) {
  Pair p;
  p.start();
  Relay relay(p.b.port, 1024 * 1024);
  if (!relay.listen()) GTEST_SKIP() << "no IPv6 loopback for the relay on [::1]:" << p.b.port;
  std::array<std::uint8_t, 16> loopback6{};
  loopback6[15] = 1;
  p.connect(SocketAddr::v6(loopback6, p.b.port));
  // Large enough to fill every buffer between a and the stalled relay: a's
  // send buffer grows to 4 MiB at most, the relay's receive buffer is small.
  const std::string text = text_of(12 * 1024 * 1024);
  ASSERT_TRUE(p.a.m.copy_text(text));
  ASSERT_TRUE(wait_until([&] { return relay.stalled(); }, 60s)) << p.a.log();
  // a's 8 s bulk write limit runs out; then the requeue starts.
  ASSERT_TRUE(p.a.p.wait_for_stderr("requeueing failed message to primary", 30s)) << p.a.log();
  EXPECT_TRUE(wait_until([&] { return relay.held(); }, 30s)) << "the requeued chunks come on the primary";
  ASSERT_TRUE(p.text_arrived(60s)) << p.b.log();
  EXPECT_EQ(p.b.m.sim({"paste"}).stdout_text, text);

  const std::string log_a = p.a.log();
  const std::string log_b = p.b.log();
  EXPECT_NE(log_a.find("reason=write_timeout msg=ClipTextChunk"), std::string::npos) << log_a;
  EXPECT_NE(log_a.find("[input:net:bulk_write_timeout]"), std::string::npos);
  EXPECT_NE(log_a.find(" queued bulk message(s) to primary addr=[::1]:"), std::string::npos) << log_a;
  EXPECT_NE(log_b.find("reason=read_failed"), std::string::npos) << log_b;
  // Nothing lost, nothing out of order: the text was not asked for again.
  EXPECT_EQ(log_b.find("[clip:text] transfer mismatch"), std::string::npos) << log_b;
  EXPECT_EQ(log_b.find("[clip:text] retry"), std::string::npos);
  EXPECT_EQ(count_of(log_a, "connecting clipboard channel"), 1u) << "the rest of the text stayed on the primary";
}

// A reset loses what was in flight: a requeues what it still held, b finds
// the text short at its end and asks again, and the second transfer, on a
// fresh bulk channel, brings the text whole.
TEST(BulkClipboard, AnAbruptResetLosesWhatWasInFlightAndTheReceiverAsksAgain) {
  Pair p;
  p.start();
  Relay relay(p.b.port, 1024 * 1024, Relay::Cut::Reset);
  if (!relay.listen()) GTEST_SKIP() << "no IPv6 loopback for the relay on [::1]:" << p.b.port;
  std::array<std::uint8_t, 16> loopback6{};
  loopback6[15] = 1;
  p.connect(SocketAddr::v6(loopback6, p.b.port));
  // More than a's send buffer can take (it grows to 4 MiB at most): a
  // smaller text could sit whole in that buffer, end included, when the
  // reset drops it, and then a has nothing left to requeue and b never
  // learns that the text ended short.
  const std::string text = text_of(12 * 1024 * 1024);
  ASSERT_TRUE(p.a.m.copy_text(text));
  ASSERT_TRUE(wait_until([&] { return relay.reset_done(); }, 60s)) << p.a.log();
  ASSERT_TRUE(p.text_arrived(60s)) << p.b.log();
  EXPECT_EQ(p.b.m.sim({"paste"}).stdout_text, text);
  const std::string log_a = p.a.log();
  const std::string log_b = p.b.log();
  EXPECT_NE(log_a.find("channel=1 closed for [::1]:"), std::string::npos) << log_a;
  EXPECT_GE(count_of(log_b, "[clip:text] transfer mismatch"), 1u) << log_b;
  EXPECT_GE(count_of(log_b, "[clip:text] retry offer="), 1u);
  EXPECT_EQ(count_of(log_b, "[clip:text] recv_end transfer="), 1u);
  EXPECT_GE(count_of(log_a, "connected bulk clipboard channel to"), 2u) << "the retry dials a fresh channel";
}

}  // namespace
}  // namespace pondrel::e2e
