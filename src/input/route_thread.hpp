#pragma once
// The outbound input route thread: takes what the tap callback routed out
// of capture_route_channel, collapses runs of pointer moves toward one
// target into the newest, and hands each item to the peer link, so the tap
// never waits on the network. While the thread is idle the tap may run its
// delivery of a pointer move itself (the shortcut past the channel).
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/idle_shortcut.hpp"
#include "input/route_types.hpp"

namespace pondrel::input {

// What the thread calls on the peer link; each call returns once the
// message is queued (or dropped and logged there).
struct RouteDelivery {
  // One peer, or a device reached through it.
  std::function<void(const SocketAddr&, const std::optional<std::string>& target_device, const wire::Message&)> route;
  // Realtime input for every peer: the connected addresses, then each one's queue.
  std::function<std::vector<SocketAddr>()> peer_addresses;
  std::function<void(const SocketAddr&, const wire::Message&)> enqueue;
  // Anything else for every core of the share.
  std::function<void(const wire::Message&)> broadcast;
  // route for a pointer move when that never waits (false, and nothing
  // done, otherwise): what the tap thread may call itself. None: never.
  std::function<bool(const SocketAddr&, const std::optional<std::string>& target_device, const wire::Message&)>
      route_move_at_once;
  // The screens of the share that no link of this core reaches (address,
  // device id): realtime input for every peer goes on through `route` to
  // each of them, enveloped, so a focus change reaches every desk the
  // pointer may have been on, not only the neighbours. None: no such screens.
  std::function<std::vector<std::pair<SocketAddr, std::string>>()> screens_beyond;
};

// The tap's way past capture_route_channel while the route thread is idle.
using RouteShortcut = channel::IdleShortcut<RouteItem>;

// Items and the stop wake the thread; the limit only bounds a sleep that
// something went wrong with, so it costs an idle core nothing to speak of.
inline constexpr std::chrono::seconds kRouteReceiveWait{10};

struct RouteThreadStats {
  std::size_t delivered = 0;
  std::size_t merged_moves = 0;
};

class InputRouter {
 public:
  // `shortcut`: the one the senders of `items` use, if any.
  InputRouter(channel::Receiver<RouteItem> items, RouteDelivery delivery, bool trace,
              std::shared_ptr<RouteShortcut> shortcut = nullptr)
      : items_(std::move(items)), delivery_(std::move(delivery)), trace_(trace), shortcut_(std::move(shortcut)) {}

  enum class Step { Delivered, Idle, Closed };
  // Takes the next item (waiting at most `wait`), merges and delivers it.
  Step step(std::chrono::steady_clock::duration wait = kRouteReceiveWait);
  // The shortcut's handler, on the tap thread: delivers a move now when
  // that never waits; false leaves it to the queue.
  bool deliver_at_once(const RouteItem& item);
  const RouteThreadStats& stats() const { return stats_; }
  RouteShortcut* shortcut() const { return shortcut_.get(); }
  // Ends a wait in step() early (it then reports Idle).
  channel::Nudge<RouteItem> wake_handle() const { return items_.nudge_handle(); }

 private:
  // Returns how many moves it dropped.
  std::size_t merge(RouteItem& current);
  void deliver(const RouteItem& item);

  channel::Receiver<RouteItem> items_;
  RouteDelivery delivery_;
  bool trace_;
  std::shared_ptr<RouteShortcut> shortcut_;
  std::deque<RouteItem> pending_;
  RouteThreadStats stats_;
};

// The thread body: steps until `stop` fires, which wakes it at once; the
// router's shortcut is open to the tap meanwhile.
void run_input_route(InputRouter& router, const CancelSignal& stop);

}  // namespace pondrel::input
