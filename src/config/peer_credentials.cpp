#include "config/peer_credentials.hpp"

#include "config/state_file.hpp"
#include "common/record.hpp"

namespace pondrel::config {

std::optional<std::vector<PeerCredential>> decode_peer_credentials(std::span<const std::uint8_t> bytes) {
  auto list = record::decode<std::vector<PeerCredential>>(bytes);
  if (!list) return std::nullopt;
  return std::move(*list);
}

Result<std::optional<std::vector<PeerCredential>>> read_peer_credentials(const std::filesystem::path& path) {
  return read_decoded_state_file<std::vector<PeerCredential>>(path, decode_peer_credentials);
}

std::vector<PeerCredential> load_peer_credentials(const std::filesystem::path& path) {
  auto list = read_peer_credentials(path);
  if (!list || !*list) return {};
  return std::move(**list);
}

std::vector<KnownPeer> match_layout_peer_credentials(const screen_layout::ScreenNodes& screens,
                                                     const std::vector<PeerCredential>& credentials) {
  std::vector<KnownPeer> out;
  for (const auto& node : screens) {
    const SocketAddr* addr = node.id.peer_addr();
    if (addr == nullptr) continue;
    KnownPeer peer{*addr, node.device_id, std::nullopt};
    for (const auto& c : credentials) {
      if (c.addr == *addr) {
        peer.credential = c;
        break;
      }
    }
    out.push_back(std::move(peer));
  }
  return out;
}

void refresh_known_peers(KnownPeers& known, const screen_layout::ScreenLayout& layout,
                         const std::filesystem::path& credentials_path) {
  known.replace(match_layout_peer_credentials(layout.screens, load_peer_credentials(credentials_path)));
}

}  // namespace pondrel::config
