// A file A copied, read slowly through B's WebDAV volume while a third core,
// C, is linked too. When A's core dies while B's stream is paused, the read
// ends at once with a prefix of the file, however the three are linked: C
// no longer reaches A either, and says so. When only A's link to B ends
// and A is still linked to C, the read goes on through C and ends whole.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "e2e/cores.hpp"
#include "e2e/paste_peers.hpp"
#include "e2e/volume_reads.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Passes one TCP connection at a time from a loopback port of its own to a
// target port, both ways, until cut: a link that can end while its two
// cores run on.
class CuttableLink {
 public:
  explicit CuttableLink(std::uint16_t target) : target_(target) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 4) != 0) return;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CuttableLink() {
    cut();
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }
  // Ends the connection it passes on, and takes no other.
  void cut() { cut_ = true; }

 private:
  void run() {
    pollfd lp{listen_, POLLIN, 0};
    while (!cut_ && ::poll(&lp, 1, 50) <= 0) {
    }
    if (cut_) return;
    const int in = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in t{};
    t.sin_family = AF_INET;
    t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    t.sin_port = htons(target_);
    if (in >= 0 && ::connect(out, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
      char buf[1 << 16];
      pollfd p[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
      while (!cut_) {
        if (::poll(p, 2, 50) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const auto n = ::recv(p[i].fd, buf, sizeof buf, 0);
          if (n <= 0 || ::send(p[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) closed = true;
        }
        if (closed) break;
      }
    }
    if (in >= 0) ::close(in);
    ::close(out);
  }

  std::uint16_t target_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> cut_{false};
  std::thread thread_;
};

// Each pair dials once its two cores run; true once every core counts the
// links the pairs give it.
bool link_all(const std::vector<std::pair<Core*, Core*>>& pairs) {
  std::map<const Core*, std::uint64_t> expected;
  for (const auto& [x, y] : pairs) {
    x->dial(*y);
    ++expected[x];
    ++expected[y];
  }
  return wait_until([&] {
    return std::ranges::all_of(expected, [](const auto& e) { return e.first->connected() >= e.second; });
  });
}

enum class SourceShape { Mesh, Star, Chain };

std::string shape_name(SourceShape s) {
  switch (s) {
    case SourceShape::Mesh: return "mesh";
    case SourceShape::Star: return "star";
    case SourceShape::Chain: return "chain";
  }
  return "";
}

// A offers, B reads (sharing on, so the paste keys make a paste intent), C
// is the third; each with its GUI open, as at a user's desk.
struct ThreeDesks {
  // A share of their own: a core of another test that takes a port one of
  // these listened on is never linked to them by a dial again.
  std::string share_name = "far-sources-" + std::to_string(random_number());
  Core a, b, c;
  ThreeDesks()
      : a("far-source-a", share_name, "secret"), b("far-source-b", share_name, "secret"),
        c("far-source-c", share_name, "secret") {
    for (Core* x : {&a, &b, &c}) x->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    start_all({&a, &b, &c});
    EXPECT_TRUE(share({&a, &b, &c}, share_name, "secret"));
  }
  ~ThreeDesks() { stop_all({&a, &b, &c}); }

  void sharing_on_b() {
    b.send(core_ipc::SetSharing{true});
    EXPECT_TRUE(wait_until([&] {
      auto st = b.status();
      return st && st->sharing_enabled;
    })) << b.log();
  }
  // Until B sees A online: A's sharing state has come to B, whichever way.
  bool b_sees_a() { return wait_until([&] { return b.sees(a); }, 2 * kDeadline); }
  // Links the three as `shape` has them.
  bool link(SourceShape shape) {
    switch (shape) {
      case SourceShape::Mesh: return link_all({{&a, &b}, {&a, &c}, {&c, &b}});
      case SourceShape::Star: return link_all({{&c, &a}, {&c, &b}});  // C the hub, A and B leaves
      case SourceShape::Chain: return link_all({{&a, &b}, {&b, &c}});  // A - B - C
    }
    return false;
  }
  // A large file in a folder on A, copied, offered on B's volume and the
  // folder pasted on B (which opens its files to readers); then a reader on
  // B that took its first bytes and fell a queue behind, so that B's
  // stream of it is paused. The reader, or none when a step failed.
  std::unique_ptr<SlowVolumeReader> paused_read(const fs::path& folder) {
    fs::create_directories(folder);
    write_numbered(folder / "large.bin", 64u << 20, 1);
    EXPECT_EQ(a.m.sim({"copy-files", folder.string()}).status.code, 0);
    EXPECT_TRUE(wait_until([&] { return b.count(kWebDavInstalled) >= 1; })) << b.log();
    const fs::path dest = b.m.root / "pasted";
    fs::create_directories(dest);
    const auto pasted = b.m.sim({"paste-files", dest.string()});
    EXPECT_EQ(pasted.status.code, 0) << pasted.stderr_text << b.log();
    const auto [url, batch] = mounted_batch(b);
    if (batch.empty()) return nullptr;
    auto slow = std::make_unique<SlowVolumeReader>(url, batch + "/" + folder.filename().string() + "/large.bin");
    if (!slow->connected() || !slow->reading() || !b.p.wait_for_stderr("[clip:stream] reader_behind_paused", 60s))
      return nullptr;
    return slow;
  }
};

struct Trial {
  SourceShape shape;
  // A's GUI closes before its core dies: A's own sharing state says it is
  // offline, so a layout listing it offline tells nothing of the links to
  // it. Where B's own link to A ended with it, A, if it were still there,
  // would be heard again through C at once; where B reached A only through
  // C, nothing more is heard of A. Either way the read ends once A was not
  // heard for that long.
  bool gui_closed_first = false;
};

std::string trial_name(const Trial& t) { return shape_name(t.shape) + (t.gui_closed_first ? "_gui_closed" : ""); }

class FarSources : public ::testing::TestWithParam<Trial> {};

TEST_P(FarSources, AReadWhoseSourceDiesEndsWithAPrefixWhileAThirdCoreIsLinked) {
  const Trial trial = GetParam();
  ThreeDesks d;
  ASSERT_TRUE(d.link(trial.shape));
  d.sharing_on_b();
  ASSERT_TRUE(d.b_sees_a()) << d.b.describe();
  const auto folder = d.a.m.root / "shoot";
  auto slow = d.paused_read(folder);
  ASSERT_TRUE(slow) << d.b.log();
  if (trial.gui_closed_first) {
    d.a.close_gui();
    ASSERT_TRUE(wait_until([&] { return !d.b.sees(d.a); })) << d.b.describe();
  }

  ASSERT_TRUE(d.a.p.send_signal(SIGKILL));
  ASSERT_TRUE(d.a.p.wait_exit());
  const auto killed = steady::now();
  // Far above the second or so it takes (some 16 s for a source whose GUI
  // was closed); a read that waits for its retries takes minutes.
  ASSERT_TRUE(d.b.p.wait_for_stderr("[clip:file:webdav] GET failed or cancelled", 60s)) << d.b.log();
  const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - killed);
  std::cout << "[figures] " << trial_name(trial) << ": GET ended " << ended.count() << " ms after the kill"
            << std::endl;
  if (!trial.gui_closed_first) {
    EXPECT_NE(d.b.count("[clip:file:webdav] source_lost"), 0u) << d.b.log();
  }
  // A retry may go out in the instant B's own link to A has ended and C has
  // not yet said A is gone; none waits out its time.
  EXPECT_EQ(d.b.count("[clip:file:webdav] source_retry_exhausted"), 0u) << d.b.log();

  slow->read_rest(60s);
  EXPECT_EQ(slow->status(), "HTTP/1.1 200 OK");
  const auto body = slow->body();
  const auto file = read_text(folder / "large.bin");
  EXPECT_LT(body.size(), file.size());
  EXPECT_TRUE(body == file.substr(0, body.size())) << body.size();
}

INSTANTIATE_TEST_SUITE_P(Shapes, FarSources,
                         ::testing::Values(Trial{SourceShape::Mesh}, Trial{SourceShape::Star}, Trial{SourceShape::Chain},
                                           Trial{SourceShape::Mesh, true}, Trial{SourceShape::Star, true}),
                         [](const auto& info) { return trial_name(info.param); });

// A, B and C linked to each other, B's link to A through a relay that the
// test cuts while B's stream is paused: A is still linked to C, so the read
// goes on through C (or a new link) and ends with every byte.
TEST(FarSources, AReadWhoseLinkEndsGoesOnThroughTheThirdCoreAndEndsWhole) {
  ThreeDesks d;
  CuttableLink cut_link(d.a.port);
  d.b.dial(SocketAddr::v4(127, 0, 0, 1, cut_link.port()));
  ASSERT_TRUE(wait_until([&] { return d.a.connected() >= 1 && d.b.connected() >= 1; })) << d.b.log();
  ASSERT_TRUE(link_all({{&d.c, &d.a}, {&d.c, &d.b}}));
  d.sharing_on_b();
  ASSERT_TRUE(d.b_sees_a()) << d.b.describe();
  const auto folder = d.a.m.root / "shoot";
  auto slow = d.paused_read(folder);
  ASSERT_TRUE(slow) << d.b.log();
  const auto disconnects = d.b.count("disconnected");
  cut_link.cut();
  ASSERT_TRUE(wait_until([&] { return d.b.count("disconnected") > disconnects; })) << d.b.log();

  slow->read_rest(120s);
  EXPECT_EQ(slow->status(), "HTTP/1.1 200 OK");
  EXPECT_TRUE(slow->body() == read_text(folder / "large.bin")) << slow->body().size() << d.b.log();
  EXPECT_EQ(d.b.count("[clip:file:webdav] source_lost"), 0u) << d.b.log();
}

}  // namespace
}  // namespace pondrel::e2e
