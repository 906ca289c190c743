#pragma once
// Small builders so that test tables read as layouts.
#include <optional>
#include <string>
#include <vector>

#include "screen_layout/identity.hpp"
#include "screen_layout/model.hpp"
#include "wire/layout_screen.hpp"

namespace pondrel::screen_layout::testing {

inline SocketAddr ip4(std::uint8_t last, std::uint16_t port = 19877) {
  return SocketAddr::v4(10, 0, 0, last, port);
}

// The i-th of many peers (up to 65535) in the 10.<net>.0.0/16 network.
inline SocketAddr numbered_addr(std::size_t i, std::uint8_t net = 1) {
  return SocketAddr::v4(10, net, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256), 19877);
}

// The identity keys of a layout's nodes, in order.
inline std::vector<std::string> identity_keys(const ScreenNodes& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(identity_key(n));
  return out;
}

inline ScreenNode make_node(ScreenNodeId id, std::optional<std::string> device, std::string label,
                            std::int32_t x, std::int32_t y, std::uint32_t w = 1920,
                            std::uint32_t h = 1080, std::uint32_t scale = 1000) {
  ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device);
  n.label = std::move(label);
  n.x = x;
  n.y = y;
  n.width = w;
  n.height = h;
  n.scale_milli = scale;
  return n;
}

inline ScreenNode local_at(std::int32_t x, std::int32_t y, std::uint32_t w = 1920,
                           std::uint32_t h = 1080) {
  return make_node(ScreenNodeId::local(), "dev-local", "Here", x, y, w, h);
}

inline ScreenNode peer_at(std::uint8_t last, std::int32_t x, std::int32_t y, std::uint32_t w = 1920,
                          std::uint32_t h = 1080, std::uint32_t scale = 1000) {
  return make_node(ScreenNodeId::peer(ip4(last)), "dev-" + std::to_string(last),
                   "Peer " + std::to_string(last), x, y, w, h, scale);
}

inline ScreenNode with_geometry_stamp(ScreenNode n, std::uint64_t version, std::uint64_t source) {
  n.geometry_version = version;
  n.geometry_source_id = source;
  return n;
}

inline ScreenNode with_sharing(ScreenNode n, bool enabled, std::uint64_t version,
                               std::uint64_t source) {
  n.enabled = enabled;
  n.enabled_version = version;
  n.enabled_source_id = source;
  return n;
}

inline ScreenNode with_online(ScreenNode n, bool online = true) {
  n.online = online;
  return n;
}

// A received screen: the sender's own (Local) or one it knows (Peer).
inline wire::LayoutScreen wire_screen(wire::LayoutScreenId id, std::optional<std::string> device,
                                     std::string label, std::int32_t x, std::int32_t y,
                                     std::uint32_t w = 1920, std::uint32_t h = 1080) {
  wire::LayoutScreen s;
  s.id = std::move(id);
  s.device_id = std::move(device);
  s.label = std::move(label);
  s.x = x;
  s.y = y;
  s.w = w;
  s.h = h;
  s.scale_milli = 1000;
  return s;
}

inline wire::LayoutScreenId wire_local() { return wire::LayoutScreenId{wire::LayoutScreenId::Local{}}; }
inline wire::LayoutScreenId wire_peer(std::string device, SocketAddr addr) {
  return wire::LayoutScreenId{wire::LayoutScreenId::Peer{std::move(device), addr}};
}

}  // namespace pondrel::screen_layout::testing
