#include "screen_layout/identity.hpp"

#include <algorithm>

#include "common/text.hpp"

namespace pondrel::screen_layout {

std::string to_string(const ScreenNodeId& id) {
  if (const SocketAddr* a = id.peer_addr()) return "Peer(" + a->to_string() + ")";
  return "Local";
}

std::string identity_key(const ScreenNode& node) {
  if (node.device_id && !is_blank(*node.device_id)) return "device:" + *node.device_id;
  if (const SocketAddr* a = node.id.peer_addr()) return "addr:" + a->to_string();
  return "local";
}

std::string socket_addr_label(const SocketAddr& addr) {
  return addr.ip_string() + ":" + std::to_string(addr.port);
}

ScreenNode* find_screen_node(ScreenNodes& nodes, const ScreenNodeId& id) {
  for (auto& n : nodes)
    if (n.id == id) return &n;
  return nullptr;
}

const ScreenNode* find_screen_node(const ScreenNodes& nodes, const ScreenNodeId& id) {
  return find_screen_node(const_cast<ScreenNodes&>(nodes), id);
}

ScreenNodes screens_excluding(const ScreenNodes& screens, const std::vector<ScreenNodeId>& ids) {
  ScreenNodes out;
  for (const ScreenNode& s : screens)
    if (std::find(ids.begin(), ids.end(), s.id) == ids.end()) out.push_back(s);
  return out;
}

bool screen_node_matches(const ScreenNode& node, std::optional<std::string_view> device_id,
                         const SocketAddr& addr) {
  if (device_id && !is_blank(*device_id) && node.device_id && *node.device_id == *device_id)
    return true;
  return node.id == ScreenNodeId::peer(addr);
}

ScreenNode* find_peer_node(ScreenNodes& nodes, std::optional<std::string_view> device_id,
                           const SocketAddr& addr) {
  if (device_id) {
    for (auto& n : nodes)
      if (n.device_id && *n.device_id == *device_id) return &n;
  }
  return find_screen_node(nodes, ScreenNodeId::peer(addr));
}

const ScreenNode* find_peer_node(const ScreenNodes& nodes,
                                 std::optional<std::string_view> device_id,
                                 const SocketAddr& addr) {
  return find_peer_node(const_cast<ScreenNodes&>(nodes), device_id, addr);
}

bool is_deleted_peer(const ScreenLayout& layout, const SocketAddr& addr,
                     std::optional<std::string_view> device_id) {
  for (const auto& n : layout.deleted)
    if (screen_node_matches(n, device_id, addr)) return true;
  return false;
}

bool node_in_screens(const ScreenLayout& layout, const ScreenNode& node) {
  const std::string key = identity_key(node);
  const bool has_device = node.device_id && !is_blank(*node.device_id);
  for (const auto& s : layout.screens) {
    if (identity_key(s) == key) return true;
    if (has_device && s.device_id == node.device_id) return true;
    if (s.id == node.id) return true;
  }
  return false;
}

}  // namespace pondrel::screen_layout
