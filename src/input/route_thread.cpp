#include "input/route_thread.hpp"

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "input/describe.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::input {

namespace {

const log::Logger kRouteThreadLog("pondrel::input");

bool same_target(const RouteItem& a, const RouteItem& b) {
  return a.target == b.target && a.target_device == b.target_device;
}

}  // namespace

std::size_t InputRouter::merge(RouteItem& current) {
  if (!std::holds_alternative<wire::MouseMove>(current.message)) return 0;
  std::size_t dropped = 0;
  for (;;) {
    auto next = items_.try_recv();
    if (next.status != channel::RecvStatus::Item) return dropped;
    if (!std::holds_alternative<wire::MouseMove>(next.item->message) || !same_target(current, *next.item)) {
      pending_.push_back(std::move(*next.item));
      return dropped;
    }
    if (trace_) {
      const auto& d = std::get<wire::MouseMove>(current.message);
      const auto& k = std::get<wire::MouseMove>(next.item->message);
      kRouteThreadLog.info("[input:route:coalesce] target={} target_device={} dropped=MouseMove({}, {}) kept=MouseMove({}, {})",
                debug_optional(current.target), debug_optional_quoted(current.target_device), d.dx, d.dy, k.dx,
                k.dy);
    }
    current = std::move(*next.item);
    ++stats_.merged_moves;
    ++dropped;
  }
}

bool InputRouter::deliver_at_once(const RouteItem& item) {
  // Traced, every item takes the queue, so each keeps its dequeue line.
  if (trace_ || !item.target || !delivery_.route_move_at_once) return false;
  if (!delivery_.route_move_at_once(*item.target, item.target_device, item.message)) return false;
  ++stats_.delivered;
  return true;
}

void InputRouter::deliver(const RouteItem& item) {
  if (item.target) {
    if (delivery_.route) delivery_.route(*item.target, item.target_device, item.message);
  } else if (wire::is_realtime_input(item.message)) {
    if (delivery_.peer_addresses && delivery_.enqueue)
      for (const auto& addr : delivery_.peer_addresses()) delivery_.enqueue(addr, item.message);
    if (delivery_.screens_beyond && delivery_.route)
      for (const auto& [addr, device] : delivery_.screens_beyond()) delivery_.route(addr, device, item.message);
  } else if (delivery_.broadcast) {
    delivery_.broadcast(item.message);
  }
  ++stats_.delivered;
}

InputRouter::Step InputRouter::step(std::chrono::steady_clock::duration wait) {
  auto r = channel::take_next(pending_, items_, wait);
  if (r.status == channel::RecvStatus::Closed) return Step::Closed;
  if (r.status != channel::RecvStatus::Item) return Step::Idle;
  // The tap delivers nothing itself from here until what was taken out
  // is delivered.
  std::unique_lock<std::mutex> held;
  if (shortcut_) held = shortcut_->hold();
  RouteItem current = std::move(*r.item);
  const std::size_t dropped = merge(current);
  if (trace_)
    kRouteThreadLog.info("[input:route:dequeue] target={} target_device={} msg={}", debug_optional(current.target),
              debug_optional_quoted(current.target_device), describe_input_event(current.message));
  deliver(current);
  if (shortcut_) shortcut_->done(1 + dropped);
  return Step::Delivered;
}

void run_input_route(InputRouter& router, const CancelSignal& stop) {
  if (auto* shortcut = router.shortcut())
    shortcut->attach([&router](RouteItem& item) { return router.deliver_at_once(item); });
  {
    const auto woken = stop.on_fire(router.wake_handle());
    while (!stop.fired()) {
      // Every sender gone only happens at process end; sleeping until the
      // stop keeps that from spinning.
      if (router.step() == InputRouter::Step::Closed) stop.wait_for(kRouteReceiveWait);
    }
  }
  if (auto* shortcut = router.shortcut()) shortcut->detach();
}

}  // namespace pondrel::input
