#include <gtest/gtest.h>

#include "platform/lan.hpp"
#include "platform/sim/desk.hpp"
#include "support/sim_desk.hpp"

namespace pondrel::platform {
namespace {

struct LanView : ::testing::Test {
  testing::SimDesk desk_;
};

using Broadcasts = std::vector<std::string>;

TEST_F(LanView, LoopbackByDefaultWithASharedPortAndNoMulticastGroup) {
  EXPECT_EQ(probe_local_address(), "127.0.0.1");
  for (const char* announced : {"127.0.0.1", "10.1.2.3"}) {
    auto t = discovery_targets(announced);
    EXPECT_EQ(t.broadcasts, (Broadcasts{"127.255.255.255", "127.0.0.255"}));
    EXPECT_FALSE(t.multicast_group);
  }
  EXPECT_TRUE(discovery_port_shared());
}

TEST_F(LanView, LoopbackFileMayFailTheProbeOrListBroadcastsButNeverNamesAGroup) {
  ASSERT_TRUE(sim::write_desk_json(
      "lan.json", {{"local_address", nullptr}, {"broadcasts", {"127.0.0.9"}}, {"multicast_group", "239.255.255.250"}}));
  EXPECT_FALSE(probe_local_address());
  auto t = discovery_targets("127.0.0.1");
  EXPECT_EQ(t.broadcasts, (Broadcasts{"127.0.0.9"}));
  EXPECT_FALSE(t.multicast_group);
  EXPECT_TRUE(discovery_port_shared());
}

TEST_F(LanView, InterfacesModeSendsWhereAMacDoesAndKeepsThePortToItself) {
  ASSERT_TRUE(sim::write_desk_json("lan.json", {{"mode", "interfaces"}}));
  struct Case {
    const char* announced;
    Broadcasts want;
  };
  const Case cases[] = {
      {"10.77.3.14", {"255.255.255.255", "10.77.3.255"}},
      {"192.168.1.255", {"255.255.255.255", "192.168.1.255"}},
      {"127.0.0.1", {"255.255.255.255"}},
      {"0.0.0.0", {"255.255.255.255"}},
      {"::1", {"255.255.255.255"}},
  };
  for (const auto& c : cases) {
    auto t = discovery_targets(c.announced);
    EXPECT_EQ(t.broadcasts, c.want) << c.announced;
    EXPECT_EQ(t.multicast_group, "239.255.255.250");
  }
  EXPECT_FALSE(discovery_port_shared());
}

}  // namespace
}  // namespace pondrel::platform
