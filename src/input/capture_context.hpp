#pragma once
// The capture handles the core, the tap thread and the tap callback share:
// the sharing flags, the routing state and its outlet, the warps' echo cell,
// the judge of event stamps and the permission reports.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "common/channel.hpp"
#include "common/clock.hpp"
#include "input/echo.hpp"
#include "input/event_stamp.hpp"
#include "input/permissions.hpp"

namespace pondrel::input {

class PasteIntent;       // input/paste_intent.hpp
class RouteStateHandle;  // input/route_state.hpp
class RouteSender;       // input/route_sender.hpp

struct CaptureContext {
  // Whether this machine shares its own keyboard and mouse; while false the
  // tap passes every event untouched.
  std::atomic<bool> capturing{false};
  std::atomic<bool> capture_thread_running{false};
  std::atomic<bool> share_mouse{true};
  std::atomic<bool> share_keyboard{true};

  std::shared_ptr<RouteStateHandle> route_state;
  std::shared_ptr<RouteSender> route_sender;
  std::shared_ptr<EchoCells> echo = std::make_shared<EchoCells>();
  // Judges the system's stamps; the same clock as echo's.
  std::shared_ptr<EventStamps> stamps = std::make_shared<EventStamps>();
  // The core's paste intent, noted by paste keys and left clicks; none
  // notes nothing.
  std::shared_ptr<PasteIntent> paste_intent;

  // Sends the permission pair when the tap thread can't capture; a missing
  // sender sends nothing.
  void report_permission(InputCapturePermission p) {
    std::lock_guard lock(permission_mu_);
    if (permission_report_) (void)permission_report_->try_send(p);
  }
  void set_permission_report(channel::Sender<InputCapturePermission> sender) {
    std::lock_guard lock(permission_mu_);
    permission_report_ = std::move(sender);
  }

 private:
  std::mutex permission_mu_;
  std::optional<channel::Sender<InputCapturePermission>> permission_report_;
};

}  // namespace pondrel::input
