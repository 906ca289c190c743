#include "core/layout_steps.hpp"

#include "config/layout_file.hpp"
#include "core/input_side.hpp"

namespace pondrel::core {

void publish_layout(CoreState& state) {
  publish_route_layout(state);
  state.shared_layout->publish(state.layout);
}

Result<void> save_layout(const CoreState& state) {
  return config::save_screen_layout(state.paths.screen_layout, state.layout);
}

void refresh_known_peers(CoreState& state) {
  config::refresh_known_peers(*state.known_peers, state.layout, state.paths.peer_credentials);
}

}  // namespace pondrel::core
