#include <gtest/gtest.h>

#include "wire/codec.hpp"
#include "wire/routed.hpp"

namespace pondrel::wire {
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

  // Without a probe the envelope names loopback: the wire knows no machine.
  Routed bare = wrap_routed(EnvelopeOrigin{"dev-a", 4242, &seq, {}}, Heartbeat{}, std::nullopt);
  EXPECT_EQ(bare.origin_addr, SocketAddr::v4(127, 0, 0, 1, 4242));
}

}  // namespace
}  // namespace pondrel::wire
