#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mac/lan/lan_view.hpp"
#include "support/sim_desk.hpp"
#include "wire/routed.hpp"

namespace pondrel::mac::lan {
namespace {

class LanViewTest : public ::testing::Test {
 protected:
  void write_lan(const std::string& json) { desk_.write("lan.json", json); }
  testing::SimDesk desk_;
};

TEST_F(LanViewTest, DefaultsToALoopbackLan) {
  EXPECT_EQ(probe_local_address(), "127.0.0.1");
  auto t = discovery_targets("127.0.0.1");
  EXPECT_EQ(t.broadcasts, (std::vector<std::string>{"127.255.255.255", "127.0.0.255"}));
  EXPECT_FALSE(t.multicast_group);

  // An envelope built with this probe, as the core's network state has it,
  // names the desk's address.
  std::atomic<std::uint64_t> seq{1};
  wire::Routed r = wire::wrap_routed(wire::EnvelopeOrigin{"d", 19877, &seq, probe_local_address}, wire::Heartbeat{},
                                     std::nullopt);
  EXPECT_EQ(r.origin_addr, SocketAddr::v4(127, 0, 0, 1, 19877));
  EXPECT_FALSE(r.target_device_id);
}

TEST_F(LanViewTest, FollowsTheDesksLanFile) {
  write_lan(R"({"local_address": "10.20.0.2", "broadcasts": ["10.20.0.255"], "multicast_group": "239.255.255.250"})");
  EXPECT_EQ(probe_local_address(), "10.20.0.2");
  auto t = discovery_targets("10.20.0.2");
  EXPECT_EQ(t.broadcasts, std::vector<std::string>{"10.20.0.255"});
  // A loopback LAN never joins a group: the membership report would leave
  // through the host's real interface.
  EXPECT_FALSE(t.multicast_group);

  write_lan(R"({"local_address": null})");
  EXPECT_FALSE(probe_local_address());
}

}  // namespace
}  // namespace pondrel::mac::lan
