#include "clipboard_engine/peer_id.hpp"

#include "common/printable.hpp"

namespace pondrel::clipboard_engine {

std::string peer_text(const PeerId& peer) {
  if (!peer.device_id) return peer.addr.to_string();
  return printable(*peer.device_id) + "@" + peer.addr.to_string();
}

}  // namespace pondrel::clipboard_engine
