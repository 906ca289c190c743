// Three cores on loopback in a row, A | B | C, where A and C are not
// connected to each other, only each of them to B: pushed on from B's
// screen, A's pointer lands on C, carried by B inside relayed envelopes,
// and C posts it. When C goes, A, which knew of it only through B, shows
// it offline.
#include <gtest/gtest.h>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

TEST(ThreeDesks, ThePointerReachesTheFarDeskThroughTheMiddleOne) {
  Desk a, b, c;
  ASSERT_NO_FATAL_FAILURE(start_chain(a, b, c));
  arrange(a, {{&b, 1920}, {&c, 3840}});
  // Still no link between A and C.
  EXPECT_EQ(a.log().find("(" + c.device_id + ","), std::string::npos) << a.log();

  // Across A's right edge onto B, then on across B's right edge onto C.
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << a.log();
  ASSERT_TRUE(a.focus_is(b.device_id, a.device_id));
  a.m.sim({"move-by", "1000", "0"});
  ASSERT_TRUE(wait_until([&] { return !posted(c.m, 5).empty(); }))
      << a.layout_text() << a.log() << b.log() << c.log();
  EXPECT_EQ(posted(c.m, 5).front(), "16,500");
  EXPECT_TRUE(a.focus_is(c.device_id, a.device_id));
  // A had no link to C: the move left A in an envelope for C, and B passed
  // it on.
  EXPECT_NE(a.log().find("msg=Routed origin=" + a.device_id), std::string::npos) << a.log();
  EXPECT_NE(a.log().find("target=" + c.device_id), std::string::npos) << a.log();
  EXPECT_NE(c.log().find("msg=MouseMove dx=16 dy=500"), std::string::npos) << c.log();

  // Further motion keeps going to C, none of it to B.
  auto on_b = posted(b.m, 5).size();
  a.m.sim({"move-by", "100", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(c.m, 5).size() >= 2 && posted(c.m, 5).back() != "16,500"; }))
      << c.m.sim({"posted"}).stdout_text;
  EXPECT_EQ(posted(b.m, 5).size(), on_b);

  // C goes. A knew of it only through B, so C's screen is offline on A once
  // B's layout shows it offline.
  EXPECT_TRUE(c.stop());
  EXPECT_TRUE(wait_until([&] {
    auto n = a.screen_of(c.device_id);
    return n && !n->online;
  })) << a.layout_text() << a.log();
  for (Desk* d : {&a, &b}) EXPECT_TRUE(d->stop());
}

}  // namespace
}  // namespace pondrel::e2e
