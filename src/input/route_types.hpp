#pragma once
// What one routing step produces: the messages for peers, where the local
// cursor must be warped, and whether the system may deliver the event.
#include <optional>
#include <string>
#include <vector>

#include "common/socket_addr.hpp"
#include "input/point.hpp"
#include "wire/message.hpp"

namespace pondrel::input {

// The item of capture_route_channel. No target means every peer.
struct RouteItem {
  std::optional<SocketAddr> target;
  std::optional<std::string> target_device;
  wire::Message message;
  friend bool operator==(const RouteItem&, const RouteItem&) = default;
};

struct RouteOutcome {
  std::vector<RouteItem> items;
  std::optional<Point> warp;  // local desktop coordinates
  bool pass_local = false;
  // The move's motion was gathered (InputRouteState::gathered), to be put
  // back on the pointer.
  bool gathered = false;
};

}  // namespace pondrel::input
