#pragma once
// The tap's outlet into capture_route_channel. The channel is unbounded, so
// a send never blocks the tap; once the receiver is gone the sender is
// dropped for good and later items go nowhere. With the route thread's
// shortcut, a pointer move is delivered from the tap's own thread while
// that thread is idle, in the order the channel would keep.
#include <memory>
#include <mutex>
#include <optional>

#include "common/channel.hpp"
#include "common/idle_shortcut.hpp"
#include "input/route_types.hpp"

namespace pondrel::input {

class RouteSender {
 public:
  RouteSender() = default;
  explicit RouteSender(channel::Sender<RouteItem> sender,
                       std::shared_ptr<channel::IdleShortcut<RouteItem>> shortcut = nullptr)
      : sender_(std::move(sender)), shortcut_(std::move(shortcut)) {}
  void send(RouteItem item);

 private:
  std::mutex mu_;
  std::optional<channel::Sender<RouteItem>> sender_;
  std::shared_ptr<channel::IdleShortcut<RouteItem>> shortcut_;
};

}  // namespace pondrel::input
