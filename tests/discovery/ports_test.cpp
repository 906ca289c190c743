#include <gtest/gtest.h>

#include "discovery/ports.hpp"

namespace pondrel::discovery {
namespace {

TEST(DiscoveryPortList, GivenPortFirstThenTheDefaultsEachOnceAtMostTen) {
  struct Case {
    std::uint16_t port;
    std::vector<std::uint16_t> want;
  };
  const Case cases[] = {
      {19880, {19880, 19877, 19878, 19879, 19881, 19882, 19883, 19884, 19885, 19886}},
      {5000, {5000, 19877, 19878, 19879, 19880, 19881, 19882, 19883, 19884, 19885}},
      {0, {19877, 19878, 19879, 19880, 19881, 19882, 19883, 19884, 19885, 19886}},
      {19877, {19877, 19878, 19879, 19880, 19881, 19882, 19883, 19884, 19885, 19886}},
      {19886, {19886, 19877, 19878, 19879, 19880, 19881, 19882, 19883, 19884, 19885}},
  };
  for (const auto& c : cases) EXPECT_EQ(discovery_port_list(c.port), c.want) << c.port;
}

}  // namespace
}  // namespace pondrel::discovery
