#pragma once
// The tap's outlet into capture_route_channel. The channel is unbounded, so
// a send never blocks the tap; once the receiver is gone the sender is
// dropped for good and later items go nowhere.
#include <mutex>
#include <optional>

#include "common/channel.hpp"
#include "input/route_types.hpp"

namespace pondrel::input {

class RouteSender {
 public:
  RouteSender() = default;
  explicit RouteSender(channel::Sender<RouteItem> sender) : sender_(std::move(sender)) {}
  void send(RouteItem item);

 private:
  std::mutex mu_;
  std::optional<channel::Sender<RouteItem>> sender_;
};

}  // namespace pondrel::input
