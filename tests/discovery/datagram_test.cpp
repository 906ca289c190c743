#include <gtest/gtest.h>

#include "crypto/aead.hpp"
#include "crypto/share_keys.hpp"
#include "discovery/datagram.hpp"
#include "wire/codec.hpp"

namespace pondrel::discovery {
namespace {

const crypto::Key kOffice = crypto::hash_share_credentials("office", "secret");

wire::Discovery from(std::string group, std::string device) {
  return wire::Discovery{std::move(group), std::move(device), *SocketAddr::parse("10.0.0.2:19877"), {19877, 19878}};
}

TEST(DiscoveryDatagram, OpensWhatACoreOfTheSameShareSealed) {
  SeededRandom random(1);
  const auto datagram = seal_announcement(from("office", "dev-b"), kOffice, random);
  // Nonce, encoding, tag.
  EXPECT_GT(datagram.size(), 12u + 16u);
  auto got = open_announcement(datagram, kOffice, "office", "dev-a");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, from("office", "dev-b"));
  // A fresh nonce for every announcement.
  EXPECT_NE(seal_announcement(from("office", "dev-b"), kOffice, random), datagram);
}

TEST(DiscoveryDatagram, RefusesWhatIsNotAnotherCoreOfThisShare) {
  SeededRandom random(2);
  const auto good = seal_announcement(from("office", "dev-b"), kOffice, random);
  auto last_changed = good;
  last_changed.back() ^= 0x01;
  auto nonce_changed = good;
  nonce_changed.front() ^= 0x01;
  std::vector<std::uint8_t> heartbeat_sealed(12, 0);
  {
    const auto plain = wire::encode_message(wire::Message(wire::Heartbeat{}));
    crypto::seal_append(kOffice, crypto::Nonce{}, plain, heartbeat_sealed);
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    std::string local_device = "dev-a";
  };
  const Case cases[] = {
      {"11 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 11)},
      {"nonce only", std::vector<std::uint8_t>(good.begin(), good.begin() + 12)},
      {"last byte changed", last_changed},
      {"nonce changed", nonce_changed},
      {"other password", seal_announcement(from("office", "dev-b"), crypto::hash_share_credentials("office", "other"),
                                           random)},
      {"other share name under this key", seal_announcement(from("lab", "dev-b"), kOffice, random)},
      {"own announcement", good, "dev-b"},
      {"not a Discovery", heartbeat_sealed},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(open_announcement(c.datagram, kOffice, "office", c.local_device)) << c.what;
}

}  // namespace
}  // namespace pondrel::discovery
