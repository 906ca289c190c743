#pragma once
// The outbound input route thread: takes what the tap callback routed out
// of capture_route_channel, collapses runs of pointer moves toward one
// target into the newest, and hands each item to the peer link, so the tap
// never waits on the network.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.hpp"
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
};

inline constexpr std::chrono::milliseconds kRouteReceiveWait{250};

struct RouteThreadStats {
  std::size_t delivered = 0;
  std::size_t merged_moves = 0;
};

class InputRouter {
 public:
  InputRouter(channel::Receiver<RouteItem> items, RouteDelivery delivery, bool trace)
      : items_(std::move(items)), delivery_(std::move(delivery)), trace_(trace) {}

  enum class Step { Delivered, Idle, Closed };
  // Takes the next item (waiting at most `wait`), merges and delivers it.
  Step step(std::chrono::steady_clock::duration wait = kRouteReceiveWait);
  const RouteThreadStats& stats() const { return stats_; }

 private:
  void merge(RouteItem& current);
  void deliver(const RouteItem& item);

  channel::Receiver<RouteItem> items_;
  RouteDelivery delivery_;
  bool trace_;
  std::deque<RouteItem> pending_;
  RouteThreadStats stats_;
};

// The thread body: steps until the running flag turns false.
void run_input_route(InputRouter& router, const std::atomic<bool>& running);

}  // namespace pondrel::input
