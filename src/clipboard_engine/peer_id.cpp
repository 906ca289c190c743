#include "clipboard_engine/peer_id.hpp"

#include "common/printable.hpp"

namespace pondrel::clipboard_engine {

bool same_link(const PeerId& a, const PeerId& b) {
  return a.addr == b.addr && (!a.device_id || !b.device_id || a.device_id == b.device_id);
}

std::string peer_text(const PeerId& peer) {
  if (!peer.device_id) return peer.addr.to_string();
  return printable(*peer.device_id) + "@" + peer.addr.to_string();
}

}  // namespace pondrel::clipboard_engine
