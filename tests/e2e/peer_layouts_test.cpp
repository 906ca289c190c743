// Two desks linked, A and B, and M, a peer linked to A that sends them one
// layout of its making:
// - stamped with the highest version and source there are: it pins
//   nothing, and each edit the user then makes on B stands on both desks;
// - stamped as far ahead of the clock as a desk takes: an edit the user on
//   B makes just after it stands on both desks;
// - one that fills their layouts with made-up screens: when another machine
//   links to A, the desks cut the same screens, agree, and the newcomer
//   shows on B; nothing proposes again and again, also once M has gone.
//   Also with three desks in a chain and two machines linking at once at
//   its two ends.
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
#include <set>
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

// M's layout: its own screen right of A's, and `made_up` offline screens of
// machines it made up in a row right of them.
wire::ScreenLayout made_up_layout(const std::string& m_device, const Desk& a, std::size_t made_up) {
  wire::ScreenLayout l{screen_layout::now_ms(), 0x5eed, {own_screen(m_device, 1920, 0), desk_screen(a, 0, 0)}, {}, {}};
  for (std::uint32_t k = 0; k < made_up; ++k) {
    const std::string device = "made-up-" + std::to_string(k);
    const SocketAddr addr = SocketAddr::v4(127, 4, 0, static_cast<std::uint8_t>(k), 19877);
    l.screens.push_back(layout_screen(screen_layout::testing::wire_peer(device, addr), device,
                                      static_cast<std::int32_t>(1920 * (k + 2)), 0, false));
  }
  return l;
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

// The user on B places A at (x, y) beside B, M's screen left below B, out
// of their way: the picture of A and B the edit makes, once sent.
std::optional<Picture> b_places_a(Desk& a, Desk& b, const std::string& m_device, std::int32_t x, std::int32_t y) {
  auto edit = placement(b, {{&a, x, y}});
  if (!edit) return std::nullopt;
  for (auto& n : edit->layout.screens)
    if (n.device_id == m_device) n.x = 0, n.y = 1080;
  b.send(*edit);
  return Picture{{b.device_id, {0, 0, 1920, 1080}}, {a.device_id, {x, y, 1920, 1080}}};
}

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
    const auto want = b_places_a(a, b, m_device, x, y);
    ASSERT_TRUE(want);
    auto stands = [&] { return picture_of(b, {&b, &a}) == *want && picture_of(a, {&b, &a}) == *want; };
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

// The versions of the desks' layouts (named A, B, ... in order), each time
// one changed, while watched.
struct VersionWatch {
  struct Seen {
    steady::duration at;  // after `from`
    std::vector<std::uint64_t> versions;
  };
  std::vector<Seen> seen;
  steady::duration watched_from{}, watched_to{};

  void run(const std::vector<const Desk*>& desks, steady::time_point from, steady::time_point until) {
    watched_from = steady::now() - from;
    while (steady::now() < until) {
      std::vector<std::uint64_t> now;
      for (const Desk* d : desks)
        if (auto v = version_of(*d)) now.push_back(*v);
      if (now.size() == desks.size() && (seen.empty() || seen.back().versions != now))
        seen.push_back({steady::now() - from, std::move(now)});
      std::this_thread::sleep_for(50ms);
    }
    watched_to = steady::now() - from;
  }
  std::size_t changes() const { return seen.empty() ? 0 : seen.size() - 1; }
  // The versions as they stood `t` after from, when watched then.
  std::string at(steady::duration t) const {
    const Seen* last = nullptr;
    for (const Seen& s : seen)
      if (s.at <= t) last = &s;
    if (last == nullptr || t > watched_to) return "-";
    std::string out;
    for (std::size_t i = 0; i < last->versions.size(); ++i)
      out += (i == 0 ? "" : " ") + std::string(1, static_cast<char>('A' + i)) + "=" +
             std::to_string(last->versions[i]);
    return out;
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

  ASSERT_TRUE(m->send_waiting(made_up_layout(m_device, a, screen_layout::kMaxLayoutScreens - 2), 10s));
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
  linked.run({&a, &b}, linked_at, std::max(steady::now() + 5s, linked_at + version_watch_span()));
  const bool p_on_b_after = b.screen_of(p_device).has_value();

  m_drain.reset();
  m.reset();
  ASSERT_TRUE(wait_until([&] {
    auto n = a.screen_of(m_device);
    return n && !n->online;
  })) << a.layout_text();
  const auto left_at = steady::now();
  VersionWatch gone;
  gone.run({&a, &b}, left_at, left_at + std::max<steady::duration>(5s, version_watch_span()));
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

// The device ids of the screens a desk's layout holds, its own among them.
std::optional<std::set<std::string>> screens_of(const Desk& d) {
  auto st = d.status();
  if (!st) return std::nullopt;
  std::set<std::string> out;
  for (const auto& n : st->layout.screens) out.insert(n.device_id.value_or("-"));
  return out;
}

// Every desk holds the same screens, these among them.
bool hold_the_same_screens(const std::vector<const Desk*>& desks, const std::vector<std::string>& among) {
  std::optional<std::set<std::string>> first;
  for (const Desk* d : desks) {
    auto held = screens_of(*d);
    if (!held || (first && *held != *first)) return false;
    if (!first) first = std::move(held);
  }
  return first && std::ranges::all_of(among, [&](const std::string& device) { return first->contains(device); });
}

std::string layouts_of(const std::vector<const Desk*>& desks) {
  std::string out;
  for (const Desk* d : desks) out += d->device_id + ":\n" + d->layout_text();
  return out;
}

// A - B - C in a chain; M, linked to A, fills their layouts with 60 made-up
// offline screens (with A, B, C and M, 64). Then P1 links to A and P2 to C
// at the same moment. A gives a made-up screen's place to P1 and C one to
// P2, and each proposes that; a core that takes the other's proposal holds
// one screen too many and must cut one that no core keeps, the same one on
// every core, or A and C would each cut the other's newcomer and propose
// again, for good. The newcomers are stand-in peers, or desks of their own.
class FullLayoutAtTwoCores : public PeerLayouts, public ::testing::WithParamInterface<bool> {};

TEST_P(FullLayoutAtTwoCores, NewcomersLinkingAtOnceEndOnEveryCore) {
  const bool real_newcomers = GetParam();
  const std::string share = "two-newcomers-" + std::to_string(random_number());
  Desk a, b, c, p1_desk, p2_desk;
  std::vector<Desk*> desks{&a, &b, &c};
  if (real_newcomers) desks.insert(desks.end(), {&p1_desk, &p2_desk});
  for (Desk* d : desks) {
    d->share = share;
    ASSERT_NO_FATAL_FAILURE(d->start());
  }
  a.dial(b);
  b.dial(c);
  ASSERT_TRUE(b.sees_online(a.device_id) && b.sees_online(c.device_id)) << b.log();
  ASSERT_TRUE(wait_until([&] { return a.screen_of(c.device_id) && c.screen_of(a.device_id); }, 2 * kDeadline))
      << a.layout_text() << c.layout_text();
  const std::vector<const Desk*> chain{&a, &b, &c};

  const std::string m_device = "cap-filler";
  TestPeer m(m_device, share, kDeskPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(m.dial(a.addr()) && wait_until([&] { return a.screen_of(m_device).has_value(); })) << a.log();
  Drain m_drain(m);
  ASSERT_TRUE(m.send_waiting(made_up_layout(m_device, a, screen_layout::kMaxLayoutScreens - 4), 10s));
  ASSERT_TRUE(wait_until(
      [&] {
        auto va = version_of(a);
        return va && version_of(b) == va && version_of(c) == va &&
               std::ranges::all_of(chain, [](const Desk* d) {
                 auto held = screens_of(*d);
                 return held && held->size() == screen_layout::kMaxLayoutScreens;
               });
      },
      2 * kDeadline))
      << layouts_of(chain);

  std::vector<const Desk*> cores = chain;
  std::string p1_device = "newcomer-at-a", p2_device = "newcomer-at-c";
  std::unique_ptr<TestPeer> p1, p2;
  std::unique_ptr<Drain> p1_drain, p2_drain;
  const auto linked_at = steady::now();
  if (real_newcomers) {
    p1_device = p1_desk.device_id;
    p2_device = p2_desk.device_id;
    cores.insert(cores.end(), {&p1_desk, &p2_desk});
    p1_desk.dial(a);
    p2_desk.dial(c);
  } else {
    p1 = std::make_unique<TestPeer>(p1_device, share, kDeskPassword, TestPeer::Mode::Wire);
    p2 = std::make_unique<TestPeer>(p2_device, share, kDeskPassword, TestPeer::Mode::Wire);
    bool p2_linked = false;
    std::thread at_c([&] { p2_linked = p2->dial(c.addr()); });
    const bool p1_linked = p1->dial(a.addr());
    at_c.join();
    ASSERT_TRUE(p1_linked && p2_linked) << a.log() << c.log();
    p1_drain = std::make_unique<Drain>(*p1);
    p2_drain = std::make_unique<Drain>(*p2);
  }

  const std::vector<std::string> newcomers{p1_device, p2_device};
  auto agreed = [&] { return hold_the_same_screens(cores, newcomers); };
  const auto settle_by = linked_at + 10s;
  const bool settled =
      wait_until(agreed, std::chrono::duration_cast<std::chrono::milliseconds>(settle_by - steady::now()));
  const auto settled_in = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - linked_at);
  VersionWatch early, late;
  early.run(cores, linked_at, linked_at + 15s);
  late.run(cores, linked_at, linked_at + 30s);
  const auto held = screens_of(a);

  std::cout << "[figures] two newcomers at two cores of a full layout" << (real_newcomers ? ", real cores" : "")
            << ": settled=" << settled << " in " << settled_in.count() << " ms, screens=" << (held ? held->size() : 0)
            << "; versions 0-15 s " << early.text() << "; 15-30 s " << late.text() << std::endl;
  EXPECT_TRUE(settled) << layouts_of(cores);
  EXPECT_EQ(late.changes(), 0u) << late.text();
  EXPECT_TRUE(agreed()) << layouts_of(cores);
  EXPECT_EQ(held ? held->size() : 0, screen_layout::kMaxLayoutScreens);
  std::string views;
  EXPECT_TRUE(desks_agree(desks, &views)) << views;
}

INSTANTIATE_TEST_SUITE_P(Newcomers, FullLayoutAtTwoCores, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "RealCores" : "StandIns"; });

// M's layout is stamped as far ahead of the clock as a desk takes, less a
// millisecond; A and B take it. Moments later the user on B places A's
// screen: the edit stands a thousand versions above that layout, beyond the
// clock's reach for a second yet, and must stand on both desks all the same.
TEST_F(PeerLayouts, AnEditJustAfterALayoutStampedNearTheBoundStandsOnBothDesks) {
  LinkedPair d;
  ASSERT_NO_FATAL_FAILURE(d.start());
  Desk &a = d.a, &b = d.b;
  const std::string m_device = "near-bound-stamper";
  TestPeer m(m_device, d.share, kDeskPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(d.link_to_a(m, m_device)) << a.layout_text() << a.log();
  Drain drain(m);

  const std::uint64_t near_bound = screen_layout::now_ms() + screen_layout::kVersionReach - 1;
  const wire::ScreenLayout near{
      near_bound, 0x5eed, {own_screen(m_device, 1920, 0), desk_screen(a, 0, 0), desk_screen(b, 0, 1080)}, {}, {}};
  // Broadcast as a core broadcasts, so that A hands it on to B.
  m.send(broadcast_from(m_device, 1, near));
  ASSERT_TRUE(wait_until([&] { return version_of(a) >= near_bound && version_of(b) >= near_bound; }))
      << a.log() << b.log();
  const auto taken_in_ms = screen_layout::now_ms() + screen_layout::kVersionReach - 1 - near_bound;

  const auto edited_at = steady::now();
  const auto want = b_places_a(a, b, m_device, -1920, 0);
  ASSERT_TRUE(want);
  auto stands = [&] { return picture_of(b, {&b, &a}) == *want && picture_of(a, {&b, &a}) == *want; };
  const bool stood = wait_until(stands, 2500ms);
  const auto stood_in = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - edited_at);
  // Then nothing takes it back for 20 s.
  const bool reverted =
      stood && wait_until([&] { return !stands(); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(edited_at + 20s - steady::now()));

  std::cout << "[figures] edit just after a layout stamped near the bound: taken in " << taken_in_ms
            << " ms, stood on A and B=" << stood << " in " << stood_in.count() << " ms, reverted within 20 s="
            << reverted << ", versions " << version_of(a).value_or(0) << " " << version_of(b).value_or(0)
            << std::endl;
  EXPECT_TRUE(stood) << a.layout_text() << b.layout_text() << a.log() << b.log();
  EXPECT_FALSE(reverted) << a.layout_text() << b.layout_text();
  EXPECT_TRUE(stands()) << a.layout_text() << b.layout_text();
}

}  // namespace
}  // namespace pondrel::e2e
