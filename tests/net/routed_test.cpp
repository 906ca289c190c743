#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net/codec.hpp"
#include "net/routed.hpp"
#include "platform/lan.hpp"

namespace pondrel::net {
namespace {

TEST(WrapRouted, BuildsTheEnvelopeFromTheLocalState) {
  std::atomic<std::uint64_t> seq{41};
  struct Case {
    std::uint16_t listen_port;
    std::optional<std::string> probe;
    std::optional<SocketAddr> origin_addr;
  };
  const Case cases[] = {
      {0, "192.0.2.5", std::nullopt},  // not listening: no address
      {4242, "192.0.2.5", SocketAddr::v4(192, 0, 2, 5, 4242)},
      {4242, "fe80::2", SocketAddr::parse("[fe80::2]:4242")},
      {4242, std::nullopt, SocketAddr::v4(127, 0, 0, 1, 4242)},  // every probe target failed
      {4242, "not an address", std::nullopt},
  };
  std::uint64_t expected_seq = 41;
  for (const auto& c : cases) {
    EnvelopeOrigin origin{"dev-a", c.listen_port, &seq, [&] { return c.probe; }};
    Routed r = wrap_routed(origin, KeyPress{4}, "dev-b");
    EXPECT_EQ(r.origin_device_id, "dev-a");
    EXPECT_EQ(r.origin_seq, expected_seq++);
    EXPECT_EQ(r.origin_addr, c.origin_addr) << c.listen_port << " " << c.probe.value_or("-");
    EXPECT_EQ(r.ttl, 16);
    EXPECT_EQ(r.target_device_id, "dev-b");
    auto inner = decode_message(r.payload);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(*inner == Message(KeyPress{4}));
  }
  EXPECT_EQ(seq.load(), expected_seq);
}

class LanViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("pondrel-lan-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ::setenv("PONDREL_SIM_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PONDREL_SIM_DIR");
    std::filesystem::remove_all(dir_);
  }
  void write_lan(const std::string& json) { std::ofstream(dir_ / "lan.json") << json; }
  std::filesystem::path dir_;
};

TEST_F(LanViewTest, DefaultsToALoopbackLan) {
  EXPECT_EQ(platform::probe_local_address(), "127.0.0.1");
  auto t = platform::discovery_targets("127.0.0.1");
  EXPECT_EQ(t.broadcasts, (std::vector<std::string>{"127.255.255.255", "127.0.0.255"}));
  EXPECT_FALSE(t.multicast_group);

  // The envelope's default probe goes through the desk as well.
  std::atomic<std::uint64_t> seq{1};
  Routed r = wrap_routed(EnvelopeOrigin{"d", 19877, &seq, {}}, Heartbeat{}, std::nullopt);
  EXPECT_EQ(r.origin_addr, SocketAddr::v4(127, 0, 0, 1, 19877));
  EXPECT_FALSE(r.target_device_id);
}

TEST_F(LanViewTest, FollowsTheDesksLanFile) {
  write_lan(R"({"local_address": "10.20.0.2", "broadcasts": ["10.20.0.255"], "multicast_group": "239.255.255.250"})");
  EXPECT_EQ(platform::probe_local_address(), "10.20.0.2");
  auto t = platform::discovery_targets("10.20.0.2");
  EXPECT_EQ(t.broadcasts, std::vector<std::string>{"10.20.0.255"});
  // A loopback LAN never joins a group: the membership report would leave
  // through the host's real interface.
  EXPECT_FALSE(t.multicast_group);

  write_lan(R"({"local_address": null})");
  EXPECT_FALSE(platform::probe_local_address());
}

}  // namespace
}  // namespace pondrel::net
