#pragma once
// How nodes are named and found: identity keys, lookups and matching.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// "device:<id>" when the node has a device id that is not blank, else
// "local" for the local screen, else "addr:<socket address>".
std::string identity_key(const ScreenNode& node);

// IP, a colon and the port, without brackets around IPv6: the label of a
// screen whose owner's name is unknown.
std::string socket_addr_label(const SocketAddr& addr);

// First node with that id, or nullptr.
ScreenNode* find_screen_node(ScreenNodes& nodes, const ScreenNodeId& id);
const ScreenNode* find_screen_node(const ScreenNodes& nodes, const ScreenNodeId& id);

// The screens, in order, without those whose id is listed: what the layout
// editor's settle places again around the screens it keeps fixed.
ScreenNodes screens_excluding(const ScreenNodes& screens, const std::vector<ScreenNodeId>& ids);

inline ScreenNode* find_local_node(ScreenNodes& nodes) {
  return find_screen_node(nodes, ScreenNodeId::local());
}
inline const ScreenNode* find_local_node(const ScreenNodes& nodes) {
  return find_screen_node(nodes, ScreenNodeId::local());
}

// A device id that is given and not blank must equal the node's; otherwise
// (a differing device id included) the node must be the peer at addr.
bool screen_node_matches(const ScreenNode& node, std::optional<std::string_view> device_id,
                         const SocketAddr& addr);

// First node carrying the device id (when one is given), else the node of
// the peer at addr.
ScreenNode* find_peer_node(ScreenNodes& nodes, std::optional<std::string_view> device_id,
                           const SocketAddr& addr);
const ScreenNode* find_peer_node(const ScreenNodes& nodes,
                                 std::optional<std::string_view> device_id,
                                 const SocketAddr& addr);

bool is_deleted_peer(const ScreenLayout& layout, const SocketAddr& addr,
                     std::optional<std::string_view> device_id);

// Whether some screen is the same screen as node: same identity key, same
// non-blank device id, or same id.
bool node_in_screens(const ScreenLayout& layout, const ScreenNode& node);

}  // namespace pondrel::screen_layout
