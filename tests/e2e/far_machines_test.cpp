// Four desks: H, P and Q linked to each other, M linked to Q alone. H and P
// know M only through Q, and each of them also lists M online in the
// layout it sends the other. M is online on every desk while it runs, for
// longer than the few seconds between its own sharing states; once it
// stops, it goes offline on Q at once and on H and P soon after, though
// each of them still hears the other list it: whether M stops in order or
// dies without a word (its GUI still open, so its own screen last said it
// was online).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

bool shows_offline(const Desk& d, const std::string& device) {
  auto n = d.screen_of(device);
  return n && !n->online;
}

enum class Leaving { Stops, Dies };

class FarMachines : public ::testing::TestWithParam<Leaving> {};

TEST_P(FarMachines, AMachineBehindOneDeskGoesOfflineOnEveryDeskOnceItStops) {
  Desk h, p, q, m;
  // A share of their own: no desk of another test may link to these.
  const std::string share = "far-machines-" + std::to_string(random_number());
  for (Desk* d : {&h, &p, &q, &m}) {
    d->share = share;
    ASSERT_NO_FATAL_FAILURE(d->start());
  }
  h.dial(p);
  h.dial(q);
  p.dial(q);
  m.dial(q);
  // The status counts the screens online, far ones too, so it can't tell a
  // link from a machine behind one: every desk ends up showing the other
  // three (M those behind Q too), and the logs tell the links below.
  ASSERT_TRUE(wait_until([&] {
    return h.connected() == 3 && p.connected() == 3 && q.connected() == 3 && m.connected() == 3;
  }, 2 * kDeadline)) << h.describe() << p.describe() << q.describe() << m.describe();
  for (Desk* d : {&h, &p, &q}) ASSERT_TRUE(d->sees_online(m.device_id, 2 * kDeadline)) << d->layout_text() << d->log();
  // Still no link to M but Q's.
  for (Desk* d : {&h, &p}) EXPECT_EQ(d->log().find("(" + m.device_id + ","), std::string::npos) << d->log();

  // While M runs, what keeps it online on H and P is renewed: it stays
  // online past the time a word of it counts without being heard again.
  const auto watch_until = steady::now() + 20s;
  bool stayed = true;
  while (stayed && steady::now() < watch_until) {
    stayed = !shows_offline(h, m.device_id) && !shows_offline(p, m.device_id);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(stayed) << h.layout_text() << p.layout_text();

  const auto stopped_at = steady::now();
  if (GetParam() == Leaving::Stops) {
    ASSERT_TRUE(m.stop());
  } else {
    ASSERT_TRUE(m.p.send_signal(SIGKILL));
    ASSERT_TRUE(m.p.wait_exit());
  }
  EXPECT_TRUE(wait_until([&] { return shows_offline(q, m.device_id); })) << q.layout_text();
  const bool on_h = wait_until([&] { return shows_offline(h, m.device_id); });
  const bool on_p = wait_until([&] { return shows_offline(p, m.device_id); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - stopped_at);
  std::cout << "[figures] far machine offline on H and P after it "
            << (GetParam() == Leaving::Stops ? "stopped" : "died") << ": " << took.count() << " ms" << std::endl;
  EXPECT_TRUE(on_h) << h.layout_text() << h.log();
  EXPECT_TRUE(on_p) << p.layout_text() << p.log();
  for (Desk* d : {&h, &p, &q}) EXPECT_TRUE(d->stop());
}

INSTANTIATE_TEST_SUITE_P(Leaving, FarMachines, ::testing::Values(Leaving::Stops, Leaving::Dies),
                         [](const auto& info) { return info.param == Leaving::Stops ? "Stops" : "Dies"; });

}  // namespace
}  // namespace pondrel::e2e
