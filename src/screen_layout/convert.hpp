#pragma once
// Building nodes, and converting between a node and the wire's LayoutScreen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "screen_layout/model.hpp"
#include "wire/layout_screen.hpp"

namespace pondrel::screen_layout {

// A fresh "This device" node at the origin, online and shared, stamped now.
ScreenNode new_local_screen_node(std::uint32_t width, std::uint32_t height,
                                 const Clock& clock = system_clock());

// For sending. Geometry stamps stay behind.
wire::LayoutScreen layout_screen_from_node(const ScreenNode& node);

// For receiving from the peer at origin_addr (device origin_device). The
// sender's own screen becomes that peer's node; nothing comes back for this
// machine's own screen (device id equal to local_device).
std::optional<ScreenNode> screen_node_from_layout_screen(const wire::LayoutScreen& screen,
                                                         const SocketAddr& origin_addr,
                                                         std::string_view origin_device,
                                                         std::string_view local_device);

// The fields of the ScreenLayout message that carries a layout to peers.
struct LayoutMessage {
  std::uint64_t layout_version = 0;
  std::uint64_t layout_source_id = 0;
  std::vector<wire::LayoutScreen> screens;
  std::vector<wire::LayoutScreen> deleted;
  std::vector<wire::LayoutScreen> recent;
  bool operator==(const LayoutMessage&) const = default;
};

LayoutMessage build_layout_message(const ScreenLayout& layout);

}  // namespace pondrel::screen_layout
