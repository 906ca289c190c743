#include "sim_cli/layout_place.hpp"

#include "screen_layout/settle.hpp"

namespace pondrel::sim_cli {

std::string screen_name(const screen_layout::ScreenNode& node) {
  return node.id.is_local() ? "local" : node.id.peer_addr()->to_string();
}

Result<void> place_screen(screen_layout::ScreenLayout& layout, const std::string& which, std::int32_t x,
                          std::int32_t y, const Clock& clock) {
  for (const screen_layout::ScreenNode& n : layout.screens) {
    if (screen_name(n) != which && n.device_id != which) continue;
    // A copy: the settle reorders the list.
    const screen_layout::ScreenNodeId id = n.id;
    return screen_layout::drop_screen_node(layout, id, x, y, clock);
  }
  return fail(ErrorKind::NotFound, "the layout has no screen " + which);
}

}  // namespace pondrel::sim_cli
