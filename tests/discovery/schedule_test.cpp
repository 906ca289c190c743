#include <gtest/gtest.h>

#include <set>

#include "discovery/schedule.hpp"

namespace pondrel::discovery {
namespace {

using namespace std::chrono_literals;

crypto::ShareNameAndPassword creds(std::string name, std::optional<std::string> password) {
  return {std::move(name), std::move(password)};
}

TEST(DiscoverySchedule, CredentialsCompareExactlyAndBothAbsentIsEqual) {
  struct Case {
    ShareCredentials a, b;
    bool same;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {creds("office", std::nullopt), std::nullopt, false},
      {creds("office", "pw"), creds("office", "pw"), true},
      {creds("office", "pw"), creds("office", "pw2"), false},
      {creds("office", std::nullopt), creds("office", "pw"), false},
      {creds("office", "pw"), creds("Office", "pw"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_credentials(c.a, c.b), c.same);
    EXPECT_EQ(same_credentials(c.b, c.a), c.same);
  }
}

TEST(DiscoverySchedule, AnnouncesAtOnceThenAfterTwoWholeSecondsAndAtOnceAfterNewCredentials) {
  ManualClock clock;
  DiscoverySchedule s(clock);
  EXPECT_TRUE(s.announcement_due());
  s.mark_announced();
  clock.advance(1999ms);
  EXPECT_FALSE(s.announcement_due());
  clock.advance(1ms);
  EXPECT_TRUE(s.announcement_due());
  s.mark_announced();
  clock.advance(500ms);
  s.take_credentials(creds("office", std::nullopt));
  EXPECT_TRUE(s.announcement_due());
}

TEST(DiscoverySchedule, RememberedPassAtOnceThenEveryFiveWholeSeconds) {
  ManualClock clock;
  DiscoverySchedule s(clock);
  EXPECT_TRUE(s.remembered_pass_due());
  s.mark_remembered_pass();
  clock.advance(4999ms);
  EXPECT_FALSE(s.remembered_pass_due());
  // New credentials don't move it.
  s.take_credentials(creds("office", std::nullopt));
  EXPECT_FALSE(s.remembered_pass_due());
  clock.advance(1ms);
  EXPECT_TRUE(s.remembered_pass_due());
}

TEST(DiscoverySchedule, RecentConnectsLastFiveWholeSecondsOrUntilThePeerIsInTheTable) {
  ManualClock clock;
  DiscoverySchedule s(clock);
  std::set<std::string> connected;
  auto forget = [&] { s.forget_old_connects([&](const std::string& id) { return connected.contains(id); }); };

  s.record_connect("dev-b");
  s.record_connect("dev-c");
  clock.advance(4900ms);
  forget();
  EXPECT_TRUE(s.recently_connected("dev-b"));
  // A second connect replaces the older time.
  s.record_connect("dev-c");
  clock.advance(100ms);
  forget();
  EXPECT_FALSE(s.recently_connected("dev-b"));
  EXPECT_TRUE(s.recently_connected("dev-c"));

  connected.insert("dev-c");
  forget();
  EXPECT_FALSE(s.recently_connected("dev-c"));

  s.record_connect("dev-d");
  s.take_credentials(creds("lab", "pw"));
  EXPECT_FALSE(s.recently_connected("dev-d"));
}

}  // namespace
}  // namespace pondrel::discovery
