// Two and three real cores on loopback, each with its own HOME, finding each
// other by manual connect and keeping one layout. Driven only through
// settings and command files, status files and the cores' logs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "common/record.hpp"
#include "config/layout_file.hpp"
#include "config/peer_credentials.hpp"
#include "core_ipc/core_command.hpp"
#include "e2e/cores.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

// A socket bound to a loopback port, held for the test's life.
class HeldPort {
 public:
  explicit HeldPort(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~HeldPort() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// A core of the share "desk" (unless told otherwise) on loopback ports of its own, from base.
struct LoopbackCore : Core {
  explicit LoopbackCore(std::string id, const std::string& password = "pw", const std::string& share = "desk")
      : Core(std::move(id), share, password), base(own_ports()) {}
  std::uint16_t base;
};

// Moves the peers' screens on a's layout through the GUI; the version it got.
std::uint64_t apply_moved_layout(const Core& a) {
  auto layout = a.status()->layout;
  for (auto& n : layout.screens)
    if (!n.id.is_local()) n.y += 700;
  a.send(ApplyLayout{layout});
  std::uint64_t version = 0;
  wait_until([&] {
    auto s = a.status();
    if (s && s->layout.version > layout.version) version = s->layout.version;
    return version != 0;
  });
  return version;
}

TEST(PeerLink, ManualConnectJoinsTwoCoresThatStayUpAndShareTheLayout) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.describe() << b.describe();
  auto sb = a.screen_of("dev-b");
  ASSERT_TRUE(sb);
  EXPECT_TRUE(sb->online);
  EXPECT_EQ(sb->label, "machine-dev-b");
  ASSERT_TRUE(b.screen_of("dev-a"));

  // Five idle limits pass: heartbeats hold the link.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  EXPECT_EQ(a.connected(), 1u);
  EXPECT_EQ(b.connected(), 1u);
  EXPECT_EQ(a.count("disconnected"), 0u) << a.log();

  // A layout edited on a reaches b.
  auto version = apply_moved_layout(a);
  ASSERT_NE(version, 0u);
  ASSERT_TRUE(wait_until([&] {
    auto st = b.status();
    return st && st->layout.version == version;
  })) << b.log();
}

// Where a peer's screen lies from the local one on a core's layout: "left",
// "right", "above", "below", or "" when they overlap or it is missing.
std::string side_of(const Core& core, const std::string& peer) {
  auto status = core.status();
  auto there = core.screen_of(peer);
  if (!status || !there) return "";
  const screen_layout::ScreenNode* here = screen_layout::find_local_node(status->layout.screens);
  if (here == nullptr) return "";
  auto end = [](std::int32_t at, std::uint32_t size) { return static_cast<std::int64_t>(at) + size; };
  if (there->x >= end(here->x, here->width)) return "right";
  if (end(there->x, there->width) <= here->x) return "left";
  if (there->y >= end(here->y, here->height)) return "below";
  if (end(there->y, there->height) <= here->y) return "above";
  return "";
}

// Two machines that never met, with screens of different widths, pair by a
// manual connect: each first puts the other to the right of its own screen,
// and the layout the accepting side sends as the link comes up settles it
// for both, so each shows the other on the opposite side. That layout is
// taken, not dropped as stale.
TEST(PeerLink, FreshlyPairedCoresShowEachOtherOnOppositeSides) {
  LoopbackCore a("dev-a"), b("dev-b");
  b.m.sim({"display", "clear"});
  b.m.sim({"display", "add", "0", "0", "2560", "1440"});
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  const std::map<std::string, std::string> opposite = {
      {"left", "right"}, {"right", "left"}, {"above", "below"}, {"below", "above"}};
  auto agree = [&] {
    const std::string of_b = side_of(a, "dev-b"), of_a = side_of(b, "dev-a");
    return !of_b.empty() && !of_a.empty() && opposite.at(of_b) == of_a;
  };
  ASSERT_TRUE(wait_until(agree)) << a.describe() << b.describe() << "a places b: " << side_of(a, "dev-b")
                                 << "\nb places a: " << side_of(b, "dev-a") << "\n" << a.log() << b.log();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(agree()) << "a places b: " << side_of(a, "dev-b") << ", b places a: " << side_of(b, "dev-a");
  EXPECT_EQ(a.connected(), 1u);

  // Each side's first placement of the other is a proposal, and whichever
  // comes first in the order of whole layouts is the one both keep; one of
  // them takes the other's, and neither sends a layout of nobody's.
  EXPECT_NE(a.count("[core:layout] applied remote source=") + b.count("[core:layout] applied remote source="), 0u)
      << a.log() << b.log();
  for (const Core* c : {&a, &b}) EXPECT_EQ(c->count("source=1 version=1"), 0u) << c->log();
}

// Connects that present a remembered credential authenticate with its share
// name and password, not the core's own settings (which here would be
// refused), whether the GUI asks for them or the remembered-peer pass of LAN
// discovery makes them.
TEST(PeerLink, RememberedCredentialWithAPasswordConnectsFromACommandAndFromTheRememberedPass) {
  for (bool from_command : {true, false}) {
    SCOPED_TRACE(from_command ? "manual connect command" : "remembered-peer pass");
    const std::string share = "cred-" + std::to_string(::getpid()) + (from_command ? "-m" : "-r");
    LoopbackCore a("dev-a", "not-the-password", share), b("dev-b", "pw", share);
    b.start();
    const config::PeerCredential remembered{b.addr(), "dev-b", "machine-dev-b", share, "pw"};
    if (!from_command) {
      // What the GUI keeps of a peer it has seen: its screen in the layout
      // and its credential; the pass dials it as soon as discovery runs.
      screen_layout::ScreenLayout layout;
      layout.version = 1;
      screen_layout::ScreenNode local, peer;
      local.id = screen_layout::ScreenNodeId::local();
      peer.id = screen_layout::ScreenNodeId::peer(b.addr());
      peer.device_id = "dev-b";
      peer.label = "machine-dev-b";
      peer.x = 1;
      layout.screens = {local, peer};
      ASSERT_TRUE(config::save_screen_layout(paths::config_file_path_for(a.m.home, "screen_layout.bin"), layout));
      ASSERT_TRUE(write_file_atomic(a.m.app_data() / "peer_credentials.bin",
                                    record::encode(std::vector<config::PeerCredential>{remembered})));
      a.m.env["PONDREL_TEST_LAN_DISCOVERY"] = "on";
    }
    a.start();
    if (from_command) a.send(ManualConnect{b.addr(), remembered});
    ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.log() << b.log();
    EXPECT_TRUE(a.p.running());
    EXPECT_TRUE(a.p.wait_for_stderr("Connecting to " + b.addr().to_string()));
    EXPECT_EQ(a.count("manual connect requested"), from_command ? 1u : 0u) << a.log();
    EXPECT_EQ(a.count("AddressSanitizer") + b.count("AddressSanitizer"), 0u) << a.log() << b.log();
  }
}

TEST(PeerLink, WrongPasswordIsRejectedAndNeitherSideKeepsThePeer) {
  LoopbackCore a("dev-a", "wrong"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(a.p.wait_for_stderr("rejected authentication")) << a.log();
  EXPECT_TRUE(a.p.wait_for_stderr("server rejected auth"));
  EXPECT_TRUE(b.p.wait_for_stderr("because group ID or password did not match")) << b.log();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(a.connected(), 0u);
  EXPECT_EQ(b.connected(), 0u);
  EXPECT_EQ(a.count("authenticated via"), 0u);
  EXPECT_EQ(b.count("authenticated via"), 0u);
}

TEST(PeerLink, NewPasswordClosesTheLinksMadeUnderTheOldOne) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.describe() << b.describe();

  // Well inside b's 8 s idle limit: the changing side closes the link itself
  // and both stop counting the other as connected.
  const auto asked = std::chrono::steady_clock::now();
  a.send(UpdateSettings{"desk", "new"});
  ASSERT_TRUE(wait_until([&] { return a.connected() == 0 && b.connected() == 0; }))
      << a.describe() << b.describe() << a.log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(6));
  EXPECT_TRUE(a.p.wait_for_stderr("left the peer table; closing its connection")) << a.log();
  auto sb = a.screen_of("dev-b");
  ASSERT_TRUE(sb);
  EXPECT_FALSE(sb->online);
}

TEST(PeerLink, BothDiallingAtOnceLeavesTheConnectionOfTheSmallerId) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  b.dial(a);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.log() << b.log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(a.connected(), 1u);
  EXPECT_EQ(b.connected(), 1u);
  // When b's link is up before a's command is applied, a has nothing to
  // dial and the one link is b's. When both links were made, the one that
  // stays is the one dev-a dialled: on a it was made to b's listening port,
  // and a never saw it end. (b's own link may have been up first and
  // dropped for it: its end is logged under b's address too, but before.)
  const std::string b_port = "127.0.0.1:" + std::to_string(b.port);
  const std::string log = a.log();
  if (const auto dialled = log.find("authenticated via " + b_port); dialled != std::string::npos) {
    EXPECT_EQ(log.find("Peer " + b_port + " disconnected", dialled), std::string::npos) << log;
  }
}

TEST(PeerLink, StoppedPeerIsDroppedAfterTheIdleLimit) {
  LoopbackCore a("dev-a"), b("dev-b");
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }));
  ASSERT_TRUE(b.p.send_signal(SIGSTOP));
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return a.connected() == 0; }, std::chrono::seconds(20))) << a.log();
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(7)) << a.log();
  EXPECT_NE(a.log().find("Connection to 127.0.0.1:" + std::to_string(b.port) + " became idle after 8 seconds"),
            std::string::npos);
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(wait_until([&] { return b.connected() == 0; })) << b.log();
  auto sa = a.screen_of("dev-b");
  ASSERT_TRUE(sa);
  EXPECT_FALSE(sa->online);
}

TEST(PeerLink, ListensOnTheFirstFreePortOfItsRange) {
  LoopbackCore a("dev-a");
  HeldPort first(a.base), second(static_cast<std::uint16_t>(a.base + 1));
  ASSERT_TRUE(first.ok() && second.ok());
  a.start();
  ASSERT_TRUE(wait_until([&] {
    auto s = a.status();
    return s && s->listen_port == a.base + 2;
  })) << a.log();
  EXPECT_NE(a.log().find("TCP server listening on port " + std::to_string(a.base + 2)), std::string::npos);
}

TEST(PeerLink, RelayedLayoutReachesTheFarCoreOnceOverAChainAndATriangle) {
  for (bool triangle : {false, true}) {
    LoopbackCore a("dev-a"), b("dev-b"), c("dev-c");
    ASSERT_NO_FATAL_FAILURE(start_all({&a, &b, &c}));
    a.dial(b);
    c.dial(b);
    if (triangle) a.dial(c);
    ASSERT_TRUE(wait_until([&] { return b.connected() == 2 && a.connected() >= 1 && c.connected() >= 1; }))
        << b.log();
    if (triangle) {
      ASSERT_TRUE(wait_until([&] { return a.connected() == 2 && c.connected() == 2; })) << a.log();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto version = apply_moved_layout(a);
    ASSERT_NE(version, 0u);
    ASSERT_TRUE(wait_until([&] {
      auto s = c.status();
      return s && s->layout.version == version;
    })) << c.log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The envelope came to c through b (and directly in the triangle) and was
    // taken once.
    std::size_t arrivals = 0;
    for (const auto& line : lines_of(c.log()))
      if (line.find("[net:layout] recv from=") != std::string::npos &&
          line.find(" version=" + std::to_string(version) + " ") != std::string::npos)
        ++arrivals;
    EXPECT_EQ(arrivals, 1u) << "triangle=" << triangle << "\n" << c.log();
  }
}

// A TCP connection to a core's port from the test, playing a peer that
// misbehaves: it closes, idles or sends bytes of its choosing.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~RawConnection() { close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Reads what the core sent within the time: false once the core has
  // closed the connection (end of stream or reset).
  bool read_for(std::chrono::milliseconds limit, std::size_t* got = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
      if (n > 0 && got) *got += static_cast<std::size_t>(n);
    }
  }

  // A few bytes into an empty send buffer: taken whole unless the core has
  // closed the connection.
  bool send_small(std::span<const std::uint8_t> data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  // Sends data over and over until the time is up or the core closes the
  // connection; gives the bytes the kernel took.
  std::size_t send_until(std::span<const std::uint8_t> data, std::chrono::steady_clock::time_point until,
                         bool& closed) {
    std::size_t sent = 0;
    closed = false;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          closed = true;
          return sent;
        }
      }
      if (p.revents & POLLOUT) {
        ssize_t n = ::send(fd_, data.data() + sent % data.size(), data.size() - sent % data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          closed = true;
          return sent;
        }
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
    }
    return sent;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// User plus system CPU time a process has used so far.
std::chrono::duration<double> cpu_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return std::chrono::duration<double>(ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)));
}

// The waits for the heartbeats of the peer at addr, longest last, as the
// core's receive trace shows them (stage_us counts from the start of the
// read wait, so a heartbeat held up behind busy workers shows as a longer
// wait than the 2 s between heartbeats).
std::vector<std::chrono::milliseconds> heartbeat_waits(const Core& core, const SocketAddr& addr) {
  std::vector<std::chrono::milliseconds> waits;
  for (const auto& line : lines_of(core.log())) {
    if (line.find("[input:net:recv] addr=" + addr.to_string() + " ") == std::string::npos ||
        line.find(" msg=Heartbeat ") == std::string::npos)
      continue;
    auto at = line.find(" stage_us=");
    if (at != std::string::npos) waits.emplace_back(std::stoll(line.substr(at + 10)) / 1000);
  }
  std::sort(waits.begin(), waits.end());
  return waits;
}

// "max=… p99=… n=…" of the waits, for the test's output.
std::string describe_waits(const std::vector<std::chrono::milliseconds>& waits) {
  if (waits.empty()) return "n=0";
  const std::size_t p99 = (waits.size() * 99 + 99) / 100 - 1;  // nearest rank
  return "max=" + std::to_string(waits.back().count()) + " p99=" + std::to_string(waits[p99].count()) +
         " n=" + std::to_string(waits.size());
}

// A sender without the password repeating 5-byte headers that each
// announce a 1 MiB frame: past the first megabyte, every 5 bytes complete a
// frame whose seal the core would check. Beside it a good peer keeps its
// link, its heartbeats on time; the core closes each forged connection
// after a few such frames. The figures go to the test's output, so a run
// against another build of the core (PONDREL_E2E_CORE) compares them.
TEST(PeerLink, ForgedFrameHeadersAreCutOffWhileAGoodPeerKeepsItsHeartbeats) {
  LoopbackCore a("dev-a"), b("dev-b");
  for (Core* c : {&a, &b}) c->m.env["PONDREL_INPUT_TRACE"] = "1";
  a.start();
  b.start();
  b.dial(a);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.log() << b.log();

  const std::vector<std::uint8_t> hello{'P', 'D', 'N', '1', 9, 9, 9, 9, 9, 9, 9, 9};
  std::vector<std::uint8_t> repeat;
  while (repeat.size() < 64 * 1024) repeat.insert(repeat.end(), {'P', 'D', 0x80, 0x80, 0x40});

  struct Sent {
    std::size_t bytes = 0;
    std::chrono::duration<double> open{};
    bool closed_by_core = false;
  };
  std::mutex mu;
  std::vector<Sent> connections;
  const auto cpu_before = cpu_time(a.p.pid());
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::seconds(6);
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t) {
    senders.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        RawConnection c(a.port);
        const auto opened = std::chrono::steady_clock::now();
        Sent s;
        bool closed = !c.send_small(hello);
        if (!closed) s.bytes = hello.size() + c.send_until(repeat, until, closed);
        s.open = std::chrono::steady_clock::now() - opened;
        s.closed_by_core = closed;
        {
          std::lock_guard lock(mu);
          connections.push_back(s);
        }
        // Refused at once: try again a little later, as a real sender would.
        if (closed && s.bytes < repeat.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  for (auto& t : senders) t.join();
  const auto cpu = cpu_time(a.p.pid()) - cpu_before;

  std::size_t total = 0, cut_off = 0;
  std::chrono::duration<double> longest_open{};
  for (const auto& s : connections) {
    total += s.bytes;
    // A connection that carried a forged frame's worth of bytes and more.
    if (s.bytes > (std::size_t{1} << 20) + 4096) {
      longest_open = std::max(longest_open, s.open);
      if (s.closed_by_core) ++cut_off;
    }
  }
  const double mib = static_cast<double>(total) / (1 << 20);
  const auto waits_at_a = heartbeat_waits(a, SocketAddr::v4(127, 0, 0, 1, b.port));
  const auto waits_at_b = heartbeat_waits(b, a.addr());
  std::cout << "forged headers: connections=" << connections.size() << " sent_mib=" << mib
            << " core_cpu_s=" << cpu.count() << " core_cpu_s_per_mib=" << (mib > 0 ? cpu.count() / mib : 0)
            << " longest_forged_connection_s=" << longest_open.count()
            << " heartbeat_wait_ms at_core: " << describe_waits(waits_at_a)
            << " at_good_peer: " << describe_waits(waits_at_b) << "\n";

  EXPECT_EQ(a.connected(), 1u) << a.log();
  EXPECT_EQ(b.connected(), 1u) << b.log();
  EXPECT_EQ(a.count("Peer 127.0.0.1:" + std::to_string(b.port) + " disconnected"), 0u) << a.log();
  ASSERT_GT(cut_off, 0u);
  // Honest frames never fail, so a forged stream is over after a few frames
  // (0.2 s when quiet, 2 s seen on a busy machine): not after the 5 s the
  // handshake may take.
  EXPECT_LT(longest_open, std::chrono::seconds(4));
  EXPECT_GE(a.count("closing after 4 frames in a row did not open frames_skipped="), 1u) << a.log();
  ASSERT_FALSE(waits_at_a.empty());
  ASSERT_FALSE(waits_at_b.empty());
  EXPECT_LT(waits_at_a.back(), std::chrono::milliseconds(3000));
  EXPECT_LT(waits_at_b.back(), std::chrono::milliseconds(3000));
}

// A core takes only so many connections into their handshake at once: from
// one address four, and a fifth is closed before its hello. Once one ends,
// there is room again.
TEST(PeerLink, ConnectionsBeyondTheHandshakeLimitAreClosedAtOnce) {
  LoopbackCore a("dev-a");
  a.start();
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(a.port));
    std::size_t hello = 0;
    ASSERT_TRUE(idle.back()->read_for(std::chrono::milliseconds(300), &hello)) << i;
    EXPECT_EQ(hello, 12u) << i;  // the core's frame hello, and then it waits
  }
  RawConnection fifth(a.port);
  std::size_t got = 0;
  EXPECT_FALSE(fifth.read_for(std::chrono::seconds(2), &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(a.p.wait_for_stderr("refusing connection from 127.0.0.1:")) << a.log();
  EXPECT_EQ(a.count("4 handshakes in progress from this address (the limit)"), 1u) << a.log();

  idle.front()->close();
  EXPECT_TRUE(wait_until([&] {
    RawConnection again(a.port);
    std::size_t hello = 0;
    return again.read_for(std::chrono::milliseconds(300), &hello) && hello == 12;
  }, std::chrono::seconds(3))) << a.log();
}

// Two hundred connections opened and dropped at once leave a few warnings
// of each kind and a count of the rest, not a line apiece.
TEST(PeerLink, AFloodOfDroppedConnectionsLeavesAFewWarningsAndACount) {
  LoopbackCore a("dev-a");
  a.start();
  std::vector<std::thread> openers;
  for (int t = 0; t < 4; ++t)
    openers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) RawConnection c(a.port);
    });
  for (auto& t : openers) t.join();
  ASSERT_TRUE(wait_until([&] { return a.count("more suppressed") > 0; }, std::chrono::seconds(20))) << a.log();
  std::size_t warnings = 0, summaries = 0;
  for (const auto& line : lines_of(a.log())) {
    if (line.find(" WARN ") == std::string::npos || line.find("127.0.0.1") == std::string::npos) continue;
    ++(line.find("more suppressed") != std::string::npos ? summaries : warnings);
  }
  // Five lines per kind at most (refusals, failed hellos, connection
  // errors), and one count per kind whose window is over.
  EXPECT_LE(warnings, 15u) << a.log();
  EXPECT_GE(warnings, 1u);
  EXPECT_LE(summaries, 3u) << a.log();
  EXPECT_GE(summaries, 1u);
}

// What a peer chose for its device id and machine name reaches the log and
// the status text escaped: no control character a terminal would obey.
TEST(PeerLink, ControlCharactersAPeerChoseAreEscapedInTheLogAndTheStatus) {
  LoopbackCore a("dev-a"), b("dev-\x1b[31mred\nline");
  b.m.sim({"name", "ComputerName", "mac\x07\x1b]0;owned\x07"});
  a.start();
  b.start();
  a.dial(b);
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; })) << a.log() << b.log();
  ASSERT_TRUE(wait_until([&] { return a.screen_of(b.device_id).has_value(); })) << a.log();
  EXPECT_TRUE(a.p.wait_for_stderr("(dev-\\x1b[31mred\\nline, mac\\x07\\x1b]0;owned\\x07) authenticated via")) << a.log();
  const std::string log = a.log();
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(log.find('\x07'), std::string::npos);

  auto status = a.m.sim({"gui", "status"});
  ASSERT_TRUE(status.status.exited && status.status.code == 0) << status.stderr_text;
  EXPECT_NE(status.stdout_text.find("device=dev-\\x1b[31mred\\nline label=\"mac\\x07\\x1b]0;owned\\x07\""),
            std::string::npos)
      << status.stdout_text;
  EXPECT_EQ(status.stdout_text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace pondrel::e2e
