// Two desks linked, A and B, and M, a peer linked to A that sends them one
// layout of its making:
// - stamped with the highest version and source there are: it pins
//   nothing, and each edit the user then makes on B stands on both desks;
// - one that fills their layouts with made-up screens: when another machine
//   links to A, the desks cut the same screens, agree, and the newcomer
//   shows on B; nothing proposes again and again, also once M has gone.
//
// PONDREL_E2E_WATCH_SECONDS sets how long after the newcomer linked the
// versions are watched (at least 5 s after it showed on B); the figures are
// printed as "[figures]" lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "e2e/layout_agreement.hpp"
#include "e2e/screen_floods.hpp"
#include "e2e/test_peer.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/model.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kDeskPassword = "e2e-password";  // the desks' own

// A screen as a peer's layout lists it, shared.
wire::LayoutScreen layout_screen(wire::LayoutScreenId id, const std::string& device, std::int32_t x,
                                 std::int32_t y, bool online) {
  wire::LayoutScreen s = screen_layout::testing::wire_screen(std::move(id), device, device, x, y);
  s.online = online;
  s.enabled = true;
  return s;
}

wire::LayoutScreen own_screen(const std::string& device, std::int32_t x, std::int32_t y) {
  return layout_screen(screen_layout::testing::wire_local(), device, x, y, true);
}

wire::LayoutScreen desk_screen(const Desk& d, std::int32_t x, std::int32_t y) {
  return layout_screen(screen_layout::testing::wire_peer(d.device_id, d.addr()), d.device_id, x, y, true);
}

std::optional<std::uint64_t> version_of(const Desk& d) {
  auto st = d.status();
  if (!st) return std::nullopt;
  return st->layout.version;
}

// Two desks of a share of their own, linked.
struct LinkedPair {
  Desk a, b;
  std::string share = "peer-layouts-" + std::to_string(random_number());
  void start() {
    for (Desk* d : {&a, &b}) {
      d->share = share;
      ASSERT_NO_FATAL_FAILURE(d->start());
    }
    a.dial(b);
    ASSERT_TRUE(a.sees_online(b.device_id)) << a.log();
    ASSERT_TRUE(b.sees_online(a.device_id)) << b.log();
  }
  // A peer of theirs, linked to A; true once A shows its screen.
  bool link_to_a(TestPeer& peer, const std::string& device) {
    return peer.dial(a.addr()) && wait_until([&] { return a.screen_of(device).has_value(); });
  }
};

class PeerLayouts : public ::testing::Test {
 protected:
  // This process's own network stack would log every layout it sends.
  void SetUp() override { log::set_filter(log::Filter::parse("error")); }
  void TearDown() override { log::init(); }
};

// M's layout places A, B and itself otherwise than the desks do, under the
// highest stamp. Taken, every later edit would get the same version, and
// M's source, the largest, would win each tie: the edit reverted at once.
TEST_F(PeerLayouts, ALayoutStampedAtTheTopOfTheRangePinsNothing) {
  LinkedPair d;
  ASSERT_NO_FATAL_FAILURE(d.start());
  Desk &a = d.a, &b = d.b;
  const std::string m_device = "top-stamper";
  TestPeer m(m_device, d.share, kDeskPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(d.link_to_a(m, m_device)) << a.layout_text() << a.log();
  Drain drain(m);

  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // Broadcast as a core broadcasts, so that A hands it on to B.
  const wire::ScreenLayout top{
      kTop, kTop, {own_screen(m_device, 1920, 0), desk_screen(a, 0, 0), desk_screen(b, 0, 1080)}, {}, {}};
  m.send(broadcast_from(m_device, 1, top));
  const std::string recv_line = "source=18446744073709551615 version=18446744073709551615";
  ASSERT_TRUE(wait_until([&] { return a.count(recv_line) > 0 && b.count(recv_line) > 0; })) << a.log() << b.log();
  auto taken = [&] { return version_of(a) == kTop || version_of(b) == kTop; };
  // Whatever either does with it, within a few ticks.
  (void)wait_until(taken, 1s);
  const bool was_taken = taken();

  // The user on B places A left of B, above it, then right of it; M stays
  // below B, out of their way.
  int stood = 0;
  for (const auto& [x, y] : {std::pair{-1920, 0}, std::pair{0, -1080}, std::pair{1920, 0}}) {
    auto edit = placement(b, {{&a, x, y}});
    ASSERT_TRUE(edit);
    for (auto& n : edit->layout.screens)
      if (n.device_id == m_device) n.x = 0, n.y = 1080;
    b.send(*edit);
    const Picture want{{b.device_id, {0, 0, 1920, 1080}}, {a.device_id, {x, y, 1920, 1080}}};
    auto stands = [&] { return picture_of(b, {&b, &a}) == want && picture_of(a, {&b, &a}) == want; };
    // On both desks, and still a second later: a reverted edit goes within a tick.
    if (wait_until(stands) && !wait_until([&] { return !stands(); }, 1s)) ++stood;
  }

  std::cout << "[figures] layout at the top of the range: taken=" << was_taken << " edits_standing_on_a_and_b=" << stood
            << " of 3" << std::endl;
  EXPECT_FALSE(was_taken) << a.layout_text() << b.layout_text();
  EXPECT_EQ(stood, 3) << a.layout_text() << b.layout_text() << a.log() << b.log();
}

std::chrono::seconds version_watch_span() {
  if (const char* v = std::getenv("PONDREL_E2E_WATCH_SECONDS"); v != nullptr && std::atoi(v) > 0)
    return std::chrono::seconds(std::atoi(v));
  return 0s;
}

// The versions of A's and B's layouts, each time either changed, while
// watched.
struct VersionWatch {
  struct Seen {
    steady::duration at;  // after `from`
    std::uint64_t a, b;
  };
  std::vector<Seen> seen;
  steady::duration watched_from{}, watched_to{};

  void run(const Desk& a, const Desk& b, steady::time_point from, steady::time_point until) {
    watched_from = steady::now() - from;
    while (steady::now() < until) {
      const auto va = version_of(a), vb = version_of(b);
      if (va && vb && (seen.empty() || seen.back().a != *va || seen.back().b != *vb))
        seen.push_back({steady::now() - from, *va, *vb});
      std::this_thread::sleep_for(50ms);
    }
    watched_to = steady::now() - from;
  }
  std::size_t changes() const { return seen.empty() ? 0 : seen.size() - 1; }
  // Both versions as they stood `t` after from, when watched then.
  std::string at(steady::duration t) const {
    const Seen* last = nullptr;
    for (const Seen& s : seen)
      if (s.at <= t) last = &s;
    if (last == nullptr || t > watched_to) return "-";
    return "A=" + std::to_string(last->a) + " B=" + std::to_string(last->b);
  }
  std::string text() const {
    using std::chrono::duration_cast, std::chrono::milliseconds;
    return "watched " + std::to_string(duration_cast<milliseconds>(watched_from).count()) + "-" +
           std::to_string(duration_cast<milliseconds>(watched_to).count()) + " ms: at 10 s " + at(10s) +
           ", at 20 s " + at(20s) + ", first " + (seen.empty() ? "-" : at(seen.front().at)) + ", last " +
           at(watched_to) + ", changes " + std::to_string(changes());
  }
};

// M fills A's and B's layouts with 62 made-up offline screens (with A, B and
// M, 64), then P links to A. A gives a made-up screen's place to P and
// proposes that; B must cut the same one, or each would find the other's
// layout departs from its own and propose again, for good. Also where the
// user on B has placed every screen there, the made-up ones among them.
class FullLayout : public PeerLayouts, public ::testing::WithParamInterface<bool> {};

TEST_P(FullLayout, ANewcomerToAFullLayoutLeavesTheDesksAgreed) {
  LinkedPair d;
  ASSERT_NO_FATAL_FAILURE(d.start());
  Desk &a = d.a, &b = d.b;
  const std::string m_device = "cap-filler", p_device = "cap-newcomer";
  auto m = std::make_unique<TestPeer>(m_device, d.share, kDeskPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(d.link_to_a(*m, m_device)) << a.layout_text() << a.log();
  auto m_drain = std::make_unique<Drain>(*m);

  wire::ScreenLayout full{
      screen_layout::now_ms(), 0x5eed, {own_screen(m_device, 1920, 0), desk_screen(a, 0, 0)}, {}, {}};
  for (std::uint32_t k = 0; full.screens.size() < screen_layout::kMaxLayoutScreens; ++k) {
    const std::string made_up = "made-up-" + std::to_string(k);
    const SocketAddr addr = SocketAddr::v4(127, 4, 0, static_cast<std::uint8_t>(k), 19877);
    full.screens.push_back(layout_screen(screen_layout::testing::wire_peer(made_up, addr), made_up,
                                         static_cast<std::int32_t>(1920 * (k + 2)), 0, false));
  }
  ASSERT_TRUE(m->send_waiting(full, 10s));
  auto holds_full = [](const Desk& x) {
    auto st = x.status();
    return st && st->layout.screens.size() == screen_layout::kMaxLayoutScreens;
  };
  ASSERT_TRUE(wait_until([&] { return holds_full(a) && holds_full(b); })) << a.describe() << b.describe();
  if (GetParam()) {
    auto st = b.status();
    ASSERT_TRUE(st);
    b.send(core_ipc::ApplyLayout{st->layout});
    ASSERT_TRUE(wait_until([&] {
      const auto on_b = version_of(b);
      return on_b > st->layout.version && version_of(a) >= on_b;
    })) << a.describe() << b.describe();
  }

  TestPeer p(p_device, d.share, kDeskPassword, TestPeer::Mode::Wire);
  const auto linked_at = steady::now();
  ASSERT_TRUE(d.link_to_a(p, p_device)) << a.layout_text() << a.log();
  Drain p_drain(p);
  const bool p_on_b = wait_until([&] { return b.screen_of(p_device).has_value(); });
  // A's proposal with P in it has reached B.
  (void)wait_until([&] { return version_of(a) == version_of(b); });
  VersionWatch linked;
  linked.run(a, b, linked_at, std::max(steady::now() + 5s, linked_at + version_watch_span()));
  const bool p_on_b_after = b.screen_of(p_device).has_value();

  m_drain.reset();
  m.reset();
  ASSERT_TRUE(wait_until([&] {
    auto n = a.screen_of(m_device);
    return n && !n->online;
  })) << a.layout_text();
  const auto left_at = steady::now();
  VersionWatch gone;
  gone.run(a, b, left_at, left_at + std::max<steady::duration>(5s, version_watch_span()));
  const bool p_on_b_once_gone = b.screen_of(p_device).has_value();

  std::cout << "[figures] newcomer to a full layout" << (GetParam() ? " the user on B placed" : "") << ": on_b=" << p_on_b << " after the watch=" << p_on_b_after
            << " once M left=" << p_on_b_once_gone << "; versions after P linked, " << linked.text()
            << "; after M left, " << gone.text() << std::endl;
  EXPECT_TRUE(p_on_b && p_on_b_after && p_on_b_once_gone) << b.layout_text();
  EXPECT_EQ(linked.changes(), 0u) << linked.text() << "\n" << a.describe() << b.describe();
  EXPECT_EQ(gone.changes(), 0u) << gone.text();
  std::string views;
  EXPECT_TRUE(desks_agree({&a, &b}, &views)) << views;
}

INSTANTIATE_TEST_SUITE_P(ScreensOnB, FullLayout, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PlacedByTheUser" : "NeverPlaced"; });

}  // namespace
}  // namespace pondrel::e2e
