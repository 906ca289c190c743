#include <gtest/gtest.h>

#include "discovery/candidates.hpp"

namespace pondrel::discovery {
namespace {

SocketAddr at(std::string_view text) { return *SocketAddr::parse(text); }

std::vector<std::string> texts(const std::vector<SocketAddr>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) out.push_back(a.to_string());
  return out;
}

wire::Discovery announced(std::string_view addr, std::vector<std::uint16_t> ports) {
  return wire::Discovery{"share", "dev-b", at(addr), std::move(ports)};
}

TEST(DiscoveryCandidates, BaseAddressThenAnnouncedPortsWithoutPortZeroSelfOrRepeats) {
  std::vector<std::uint16_t> eleven;
  for (std::uint16_t p = 30001; p <= 30011; ++p) eleven.push_back(p);
  struct Case {
    const char* what;
    std::string source;
    wire::Discovery announcement;
    std::optional<SocketAddr> self;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"usable source wins over a loopback announced address", "192.168.1.20:19876",
       announced("127.0.0.1:19877", {19877, 19878}), std::nullopt,
       {"192.168.1.20:19877", "192.168.1.20:19878"}},
      {"eleven ports give ten candidates", "192.168.1.20:19876", announced("192.168.1.20:30001", eleven),
       std::nullopt,
       {"192.168.1.20:30001", "192.168.1.20:30002", "192.168.1.20:30003", "192.168.1.20:30004",
        "192.168.1.20:30005", "192.168.1.20:30006", "192.168.1.20:30007", "192.168.1.20:30008",
        "192.168.1.20:30009", "192.168.1.20:30010"}},
      {"loopback source and address: the source with the announced port", "127.0.0.1:19876",
       announced("127.0.0.1:20001", {20001, 19877}), at("127.0.0.1:20005"), {"127.0.0.1:20001", "127.0.0.1:19877"}},
      {"own address left out", "127.0.0.1:19876", announced("127.0.0.1:20005", {20005, 20006}),
       at("127.0.0.1:20005"), {"127.0.0.1:20006"}},
      {"port zero left out", "10.0.0.7:19876", announced("10.0.0.7:0", {0, 19877}), std::nullopt, {"10.0.0.7:19877"}},
      {"unusable source, usable announced address", "0.0.0.0:19876", announced("10.0.0.9:19880", {19878}),
       std::nullopt, {"10.0.0.9:19880", "10.0.0.9:19878"}},
      {"nothing left", "127.0.0.1:19876", announced("127.0.0.1:0", {}), std::nullopt, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(texts(candidate_addresses(at(c.source), c.announcement, c.self)), c.want) << c.what;
}

TEST(DiscoveryCandidates, Ipv6SourceKeepsItsScopeAndFlow) {
  std::array<std::uint8_t, 16> link{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  const SocketAddr source = SocketAddr::v6(link, 19876, 7, 3);
  auto got = candidate_addresses(source, announced("127.0.0.1:19877", {}), std::nullopt);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], SocketAddr::v6(link, 19877, 7, 3));
}

TEST(DiscoveryCandidates, LogListForm) {
  EXPECT_EQ(describe_addresses({at("10.0.0.1:1"), at("10.0.0.2:2")}), "[10.0.0.1:1, 10.0.0.2:2]");
  EXPECT_EQ(describe_addresses({}), "[]");
}

}  // namespace
}  // namespace pondrel::discovery
