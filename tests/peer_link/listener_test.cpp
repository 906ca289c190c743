#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>

#include "peer_link/listener.hpp"

namespace pondrel::peer_link {
namespace {

TEST(Listener, CandidatePortsAndWhatAFailureSays) {
  EXPECT_EQ(default_port_range(19877), (std::vector<std::uint16_t>{19877, 19878, 19879, 19880, 19881, 19882, 19883,
                                                                   19884, 19885, 19886}));
  EXPECT_EQ(default_port_range(65533), (std::vector<std::uint16_t>{65533, 65534, 65535}));
  EXPECT_EQ(default_port_range(0), (std::vector<std::uint16_t>{0}));

  struct Case {
    std::vector<std::uint16_t> candidates;
    std::error_code error;
    const char* context;
    const char* detail_start;
  };
  const Case cases[] = {
      {default_port_range(19877), asio::error::address_in_use, "Failed to listen on TCP ports 19877-19886",
       "TCP port 19886 is already in use. Another instance or another app is holding it."},
      {{19877}, asio::error::access_denied, "Failed to listen on TCP port 19877",
       "The system denied access to TCP port 19877. This can happen because of firewall policy"},
      {{0}, asio::error::no_buffer_space, "Failed to listen on TCP port 0",
       "Check local firewall, VPN, and whether the network stack is healthy. ("},
  };
  for (const auto& c : cases) {
    auto p = describe_listen_failure(c.candidates, c.candidates.back(), c.error);
    EXPECT_EQ(p.context, c.context);
    EXPECT_EQ(p.detail.rfind(c.detail_start, 0), 0u) << p.detail;
  }
}

TEST(Listener, BindsTheFirstFreeCandidateAndReportsWhenAllAreTaken) {
  asio::io_context io;
  auto held = bind_first_free(io.get_executor(), {0});
  ASSERT_TRUE(held);
  const std::uint16_t taken = held->port;
  // The taken port is skipped for the next one (a free one picked by the system).
  auto next = bind_first_free(io.get_executor(), {taken, 0});
  ASSERT_TRUE(next);
  EXPECT_NE(next->port, taken);
  auto none = bind_first_free(io.get_executor(), {taken, next->port});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().error.kind, ErrorKind::AddrInUse);
  EXPECT_EQ(none.error().problem.context,
            "Failed to listen on TCP ports " + std::to_string(taken) + "-" + std::to_string(next->port));
}

}  // namespace
}  // namespace pondrel::peer_link
