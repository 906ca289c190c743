#include "config/peer_credentials.hpp"

#include <gtest/gtest.h>

#include "config/fixtures.hpp"

namespace pondrel::config {
namespace {

using namespace testing;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

SocketAddr peer_addr(std::uint8_t last, std::uint16_t port = 19877) {
  return SocketAddr::v4(10, 0, 0, last, port);
}

ScreenNode screen(ScreenNodeId id, std::optional<std::string> device) {
  ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device);
  return n;
}

TEST(PeerCredentials, FileLoadsAndTheFirstCredentialOfAnAddressIsUsed) {
  const auto decoded = decode_peer_credentials(fixture_bytes("peer_credentials.hex"));
  ASSERT_TRUE(decoded);
  const auto& creds = *decoded;
  ASSERT_EQ(creds.size(), 2u);
  EXPECT_EQ(creds[0], (PeerCredential{peer_addr(2), "dev-2", "B", "desk", "p1"}));
  EXPECT_EQ(creds[1], (PeerCredential{peer_addr(2), std::nullopt, "", "other", "p2"}));

  const screen_layout::ScreenNodes screens = {
      screen(ScreenNodeId::peer(peer_addr(3)), "dev-3"),
      screen(ScreenNodeId::local(), "dev-local"),
      screen(ScreenNodeId::peer(peer_addr(2)), "dev-2"),
      screen(ScreenNodeId::peer(peer_addr(2, 19878)), std::nullopt),  // same IP, other port
  };
  const auto known = match_layout_peer_credentials(screens, creds);
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(known[0], (KnownPeer{peer_addr(3), "dev-3", std::nullopt}));
  EXPECT_EQ(known[1], (KnownPeer{peer_addr(2), "dev-2", creds[0]}));
  EXPECT_EQ(known[2], (KnownPeer{peer_addr(2, 19878), std::nullopt, std::nullopt}));

  // One element that fails drops the whole list.
  auto cut = fixture_bytes("peer_credentials.hex");
  cut.resize(cut.size() - 1);
  EXPECT_EQ(decode_peer_credentials(cut), std::nullopt);
}

TEST(PeerCredentials, RefreshReadsTheFileAnew) {
  TempDir dir;
  const auto path = dir.path() / "peer_credentials.bin";
  screen_layout::ScreenLayout layout;
  layout.screens = {screen(ScreenNodeId::peer(peer_addr(2)), "dev-2")};
  KnownPeers known;

  refresh_known_peers(known, layout, path);
  ASSERT_EQ(known.snapshot().size(), 1u);
  EXPECT_EQ(known.snapshot()[0].credential, std::nullopt);

  write_bytes(path, fixture_bytes("peer_credentials.hex"));
  refresh_known_peers(known, layout, path);
  ASSERT_EQ(known.snapshot().size(), 1u);
  ASSERT_TRUE(known.snapshot()[0].credential.has_value());
  EXPECT_EQ(known.snapshot()[0].credential->share_name, "desk");

  layout.screens.clear();
  refresh_known_peers(known, layout, path);
  EXPECT_TRUE(known.snapshot().empty());
}

}  // namespace
}  // namespace pondrel::config
