#pragma once
// Remembered peers (peer_credentials.bin, written by the GUI, read here) and
// the known peers of the layout that the connect logic presents them to.
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/socket_addr.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::config {

struct PeerCredential {
  SocketAddr addr;
  std::optional<std::string> device_id;
  std::string machine_name;
  std::string share_name;
  std::string password;  // empty: none

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.addr), v(self.device_id), v(self.machine_name), v(self.share_name), v(self.password);
  }
  bool operator==(const PeerCredential&) const = default;
};

// One decoding failure drops the whole list: nothing.
std::optional<std::vector<PeerCredential>> decode_peer_credentials(std::span<const std::uint8_t> bytes);

// Nothing when there is no file; an error when one is there but can't be
// read or decoded. The core never writes this file, whatever is in it.
Result<std::optional<std::vector<PeerCredential>>> read_peer_credentials(const std::filesystem::path& path);

// read_peer_credentials with every failure taken as an empty list.
std::vector<PeerCredential> load_peer_credentials(const std::filesystem::path& path);

// A peer of the layout, with the credential to present to it.
struct KnownPeer {
  SocketAddr addr;
  std::optional<std::string> device_id;
  std::optional<PeerCredential> credential;
  bool operator==(const KnownPeer&) const = default;
};

// One entry per non-local screen, in screen order, with the first
// credential in file order whose address equals the screen's.
std::vector<KnownPeer> match_layout_peer_credentials(const screen_layout::ScreenNodes& screens,
                                                     const std::vector<PeerCredential>& credentials);

// The shared list of known peers: replaced whole by the core's main task,
// read by the connect logic.
class KnownPeers {
 public:
  void replace(std::vector<KnownPeer> peers) {
    std::lock_guard lock(mutex_);
    peers_ = std::move(peers);
  }
  std::vector<KnownPeer> snapshot() const {
    std::lock_guard lock(mutex_);
    return peers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<KnownPeer> peers_;
};

// Reads the credentials file anew (so what the GUI saved counts from now
// on), matches it against the layout's screens and replaces the list.
void refresh_known_peers(KnownPeers& known, const screen_layout::ScreenLayout& layout,
                         const std::filesystem::path& credentials_path);

}  // namespace pondrel::config
