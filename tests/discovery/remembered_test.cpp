#include <gtest/gtest.h>

#include "discovery/remembered.hpp"

namespace pondrel::discovery {
namespace {

SocketAddr addr_at(std::string_view text) { return *SocketAddr::parse(text); }

config::PeerCredential credential(std::string_view addr) {
  return config::PeerCredential{addr_at(addr), std::string("dev-b"), "machine-b", "office", "pw"};
}

std::vector<std::string> texts(const std::vector<RememberedTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.addr.to_string() + "/" + t.device_id.value_or("-"));
  return out;
}

TEST(RememberedPeerTargets, EachPeerOnItsPortAndTheDefaultsWithItsCredential) {
  const std::vector<config::KnownPeer> known{
      {addr_at("10.0.0.2:19880"), std::string("dev-b"), credential("10.0.0.2:19880")},
      {addr_at("10.0.0.3:19877"), std::nullopt, std::nullopt},
  };
  const auto targets = remembered_peer_targets(known);
  ASSERT_EQ(targets.size(), 20u);
  EXPECT_EQ(texts(targets)[0], "10.0.0.2:19880/dev-b");
  EXPECT_EQ(texts(targets)[1], "10.0.0.2:19877/dev-b");
  EXPECT_EQ(texts(targets)[3], "10.0.0.2:19879/dev-b");
  EXPECT_EQ(texts(targets)[4], "10.0.0.2:19881/dev-b");
  EXPECT_EQ(texts(targets)[10], "10.0.0.3:19877/-");
  EXPECT_EQ(texts(targets)[19], "10.0.0.3:19886/-");
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(targets[i].credential, credential("10.0.0.2:19880"));
  for (std::size_t i = 10; i < 20; ++i) EXPECT_FALSE(targets[i].credential);
}

TEST(RememberedPeerTargets, RepeatsOfOneMachineAreDialledOnce) {
  struct Case {
    const char* what;
    std::vector<config::KnownPeer> known;
    std::size_t count;
  };
  const Case cases[] = {
      // Same IP and device on another port: the earlier entry already
      // covers the default ports, so the later one is skipped whole.
      {"same ip and device", {{addr_at("10.0.0.2:19877"), "dev-b", {}}, {addr_at("10.0.0.2:19890"), "dev-b", {}}}, 10},
      // Another device behind the same IP: its own targets, but the shared
      // default ports are listed once per device.
      {"same ip, other device", {{addr_at("10.0.0.2:19877"), "dev-b", {}}, {addr_at("10.0.0.2:19877"), "dev-c", {}}}, 20},
      {"other ip, same device", {{addr_at("10.0.0.2:19877"), "dev-b", {}}, {addr_at("10.0.0.4:19877"), "dev-b", {}}}, 20},
      {"nothing known", {}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(remembered_peer_targets(c.known).size(), c.count) << c.what;
}

}  // namespace
}  // namespace pondrel::discovery
