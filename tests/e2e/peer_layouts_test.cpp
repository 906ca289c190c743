// Two desks linked, A and B, and M, a peer linked to A that sends them one
// layout of its making, stamped with the highest version and source there
// are: it pins nothing, and each edit the user then makes on B stands on
// both desks. The figures are printed as a "[figures]" line.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "e2e/layout_agreement.hpp"
#include "e2e/screen_floods.hpp"
#include "e2e/test_peer.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kDeskPassword = "e2e-password";  // the desks' own

wire::LayoutScreen layout_screen(wire::LayoutScreenId id, const std::string& device, std::int32_t x,
                                 std::int32_t y, bool online) {
  wire::LayoutScreen s;
  s.id = std::move(id);
  s.device_id = device;
  s.label = device;
  s.online = online;
  s.enabled = true;
  s.x = x;
  s.y = y;
  s.w = 1920;
  s.h = 1080;
  s.scale_milli = 1000;
  return s;
}

wire::LayoutScreen own_screen(const std::string& device, std::int32_t x, std::int32_t y) {
  return layout_screen(wire::LayoutScreenId{wire::LayoutScreenId::Local{}}, device, x, y, true);
}

wire::LayoutScreen desk_screen(const Desk& d, std::int32_t x, std::int32_t y) {
  return layout_screen(wire::LayoutScreenId{wire::LayoutScreenId::Peer{d.device_id, d.addr()}}, d.device_id, x, y, true);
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
  m.send(broadcast_from(m_device, 1,
                        wire::ScreenLayout{kTop, kTop,
                                           {own_screen(m_device, 1920, 0), desk_screen(a, 0, 0), desk_screen(b, 0, 1080)},
                                           {},
                                           {}}));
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
    auto stands = [&] {
      return picture_of(b, {&b, &a}) == want && picture_of(a, {&b, &a}) == want;
    };
    // On both desks, and still a second later: a reverted edit goes within a tick.
    if (wait_until(stands) && !wait_until([&] { return !stands(); }, 1s)) ++stood;
  }

  std::cout << "[figures] layout at the top of the range: taken=" << was_taken << " edits_standing_on_a_and_b=" << stood
            << " of 3" << std::endl;
  EXPECT_FALSE(was_taken) << a.layout_text() << b.layout_text();
  EXPECT_EQ(stood, 3) << a.layout_text() << b.layout_text() << a.log() << b.log();
}

}  // namespace
}  // namespace pondrel::e2e
