// Three cores on loopback in a row, A | B | C, where A and C are not
// connected to each other, only each of them to B: pushed on from B's
// screen, A's pointer lands on C, carried by B inside relayed envelopes,
// and C posts it.
#include <gtest/gtest.h>

#include "e2e/desks.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

TEST(ThreeDesks, ThePointerReachesTheFarDeskThroughTheMiddleOne) {
  Desk a, b, c;
  a.start(port_base());
  b.start(static_cast<std::uint16_t>(port_base() + 10));
  c.start(static_cast<std::uint16_t>(port_base() + 20));
  AttachedGuis guis({&a.m, &b.m, &c.m});
  send(a.m, ManualConnect{SocketAddr::v4(127, 0, 0, 1, b.port), std::nullopt});
  send(c.m, ManualConnect{SocketAddr::v4(127, 0, 0, 1, b.port), std::nullopt});
  ASSERT_TRUE(b.sees_online(a.device)) << b.core.stderr_text();
  ASSERT_TRUE(b.sees_online(c.device)) << b.core.stderr_text();
  // A hears of C only through B: C's screen and its sharing state, relayed.
  ASSERT_TRUE(a.sees_online(c.device)) << a.layout_text() << a.core.stderr_text();
  arrange(a, {{&b, 1920}, {&c, 3840}});
  // Still no link between A and C.
  EXPECT_EQ(a.core.stderr_text().find("(" + c.device + ","), std::string::npos) << a.core.stderr_text();

  // Across A's right edge onto B, then on across B's right edge onto C.
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  ASSERT_TRUE(wait_until([&] { return !posted(b.m, 5).empty(); })) << a.core.stderr_text();
  ASSERT_TRUE(a.focus_is(b.device, a.device));
  a.m.sim({"move-by", "1000", "0"});
  ASSERT_TRUE(wait_until([&] { return !posted(c.m, 5).empty(); }))
      << a.layout_text() << a.core.stderr_text() << b.core.stderr_text() << c.core.stderr_text();
  EXPECT_EQ(posted(c.m, 5).front(), "16,500");
  EXPECT_TRUE(a.focus_is(c.device, a.device));
  // A had no link to C: the move left A in an envelope for C, and B passed
  // it on.
  EXPECT_NE(a.core.stderr_text().find("msg=Routed origin=" + a.device), std::string::npos) << a.core.stderr_text();
  EXPECT_NE(a.core.stderr_text().find("target=" + c.device), std::string::npos) << a.core.stderr_text();
  EXPECT_NE(c.core.stderr_text().find("msg=MouseMove dx=16 dy=500"), std::string::npos) << c.core.stderr_text();

  // Further motion keeps going to C, none of it to B.
  auto on_b = posted(b.m, 5).size();
  a.m.sim({"move-by", "100", "0"});
  EXPECT_TRUE(wait_until([&] { return posted(c.m, 5).size() >= 2 && posted(c.m, 5).back() != "16,500"; }))
      << c.m.sim({"posted"}).stdout_text;
  EXPECT_EQ(posted(b.m, 5).size(), on_b);

  for (Desk* d : {&a, &b, &c}) EXPECT_TRUE(d->stop());
}

}  // namespace
}  // namespace pondrel::e2e
