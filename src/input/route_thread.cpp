#include "input/route_thread.hpp"

#include <thread>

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

void InputRouter::merge(RouteItem& current) {
  if (!std::holds_alternative<wire::MouseMove>(current.message)) return;
  for (;;) {
    auto next = items_.try_recv();
    if (next.status != channel::RecvStatus::Item) return;
    if (!std::holds_alternative<wire::MouseMove>(next.item->message) || !same_target(current, *next.item)) {
      pending_.push_back(std::move(*next.item));
      return;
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
  }
}

void InputRouter::deliver(const RouteItem& item) {
  if (item.target) {
    if (delivery_.route) delivery_.route(*item.target, item.target_device, item.message);
  } else if (wire::is_realtime_input(item.message)) {
    if (delivery_.peer_addresses && delivery_.enqueue)
      for (const auto& addr : delivery_.peer_addresses()) delivery_.enqueue(addr, item.message);
  } else if (delivery_.broadcast) {
    delivery_.broadcast(item.message);
  }
  ++stats_.delivered;
}

InputRouter::Step InputRouter::step(std::chrono::steady_clock::duration wait) {
  auto r = channel::take_next(pending_, items_, wait);
  if (r.status == channel::RecvStatus::Closed) return Step::Closed;
  if (r.status != channel::RecvStatus::Item) return Step::Idle;
  RouteItem current = std::move(*r.item);
  merge(current);
  if (trace_)
    kRouteThreadLog.info("[input:route:dequeue] target={} target_device={} msg={}", debug_optional(current.target),
              debug_optional_quoted(current.target_device), describe_input_event(current.message));
  deliver(current);
  return Step::Delivered;
}

void run_input_route(InputRouter& router, const std::atomic<bool>& running) {
  while (running.load()) {
    // Every sender gone only happens at process end; waiting out the
    // receive limit keeps that from spinning.
    if (router.step() == InputRouter::Step::Closed) std::this_thread::sleep_for(kRouteReceiveWait);
  }
}

}  // namespace pondrel::input
