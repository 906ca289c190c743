#pragma once
// Applying a focus change that a peer announced, and handing the pointer
// back to the local screen.
#include "input/route_state.hpp"
#include "wire/message.hpp"

namespace pondrel::input {

// Moves the route state's focus to the announced device: the local screen
// resets routing to local, a peer's online screen becomes the active one.
// False when the device has no screen here.
bool apply_input_focus(InputRouteState& s, const wire::InputFocus& focus);

void handle_release_cursor(RouteStateHandle& handle);

}  // namespace pondrel::input
