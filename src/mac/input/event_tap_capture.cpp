#include "mac/input/event_tap_capture.hpp"

#include <algorithm>
#include <chrono>

#include "common/log.hpp"
#include "input/route_step.hpp"
#include "mac/input/permissions.hpp"

namespace pondrel::mac::input {

namespace {

const log::Logger kEventTapCaptureLog("pondrel::input::mac_input");

namespace ev = platform::event_type;

}  // namespace

std::uint64_t capture_event_mask() {
  std::uint64_t mask = 0;
  for (auto type : {ev::kLeftMouseDown, ev::kLeftMouseUp, ev::kRightMouseDown, ev::kRightMouseUp, ev::kMouseMoved,
                    ev::kLeftMouseDragged, ev::kRightMouseDragged, ev::kKeyDown, ev::kKeyUp, ev::kFlagsChanged,
                    ev::kScrollWheel, ev::kOtherMouseDown, ev::kOtherMouseUp, ev::kOtherMouseDragged})
    mask |= platform::event_mask_bit(type);
  return mask;
}

void RunLoopWait::end_at(Clock::Instant end) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
  // A date of 0 would set none: an end that early has passed anyway.
  platform::timer_set_next_fire_date(*timer_, static_cast<std::uint64_t>(std::max<std::int64_t>(ns, 1)));
}

bool watchdog_pass(platform::EventTap& tap) {
  if (platform::tap_is_enabled(tap)) return false;
  kEventTapCaptureLog.warn("[input:capture] macOS Event Tap watchdog re-enabling disabled tap");
  platform::tap_enable(tap, true);
  return true;
}

std::optional<platform::Event> event_tap_callback(std::uint32_t type, const platform::Event& event, TapContext* ctx) {
  if (type == ev::kTapDisabledByTimeout || type == ev::kTapDisabledByUserInput) {
    if (ctx != nullptr && ctx->tap) {
      kEventTapCaptureLog.warn("[input:capture] macOS Event Tap disabled by {}; re-enabling",
                type == ev::kTapDisabledByTimeout ? "timeout" : "user input");
      platform::tap_enable(*ctx->tap, true);
    }
    return event;
  }
  if (ctx == nullptr) return event;
  auto translated = translate_event(type, event, ctx->settings, ctx->modifiers);
  if (!translated) return event;
  CaptureContext& capture = *ctx->capture;
  if (!capture.capturing.load()) return event;
  if (!pondrel::input::route_local_input_event(translated->event, translated->motion, capture, ctx->wait.get()))
    return std::nullopt;
  return event;
}

std::optional<TapSession> start_event_tap(const std::shared_ptr<CaptureContext>& capture) {
  kEventTapCaptureLog.info("[input:capture] starting macOS Event Tap capture backend");
  if (kEventTapCaptureLog.enabled(log::Level::Info))
    kEventTapCaptureLog.info("[input:capture] macOS mouse motion multiplier={:.2f}", mouse_motion_multiplier());

  auto permission = query_input_permissions();
  if (!permission.accessibility) {
    kEventTapCaptureLog.warn("[input:capture] macOS permission preflight accessibility={} input_monitoring={}",
              permission.accessibility, permission.input_monitoring);
    kEventTapCaptureLog.warn("macOS Event Tap permission preflight failed. Enable Accessibility for Pondrel in System Settings.");
    capture->report_permission({false, permission.input_monitoring});
    capture->capture_thread_running = false;
    return std::nullopt;
  }
  if (!permission.input_monitoring)
    kEventTapCaptureLog.warn("[input:capture] macOS Input Monitoring is not preflight-granted; trying Event Tap because "
              "Accessibility is granted");

  prewarm_cursor_visibility();

  auto ctx = std::make_shared<TapContext>();
  ctx->capture = capture;
  ctx->settings = {virtual_desktop_bounds(), mouse_motion_multiplier()};
  ctx->modifiers.last_flags = platform::combined_session_flags();

  // The callback reaches the context through a plain pointer: the session
  // keeps the context alive for as long as the tap runs.
  TapContext* raw = ctx.get();
  auto tap = platform::tap_create(capture_event_mask(), [raw](std::uint32_t type, const platform::Event& event) {
    return event_tap_callback(type, event, raw);
  });
  if (!tap) {
    kEventTapCaptureLog.error("macOS Event Tap input grab error. Enable Accessibility/Input Monitoring for Pondrel in System Settings.");
    capture->report_permission(query_input_permissions());
    capture->capture_thread_running = false;
    return std::nullopt;
  }
  ctx->tap = tap;
  ctx->wait = std::make_unique<RunLoopWait>(
      platform::tap_add_timer(*tap, [raw] { pondrel::input::put_back_gathered_motion(*raw->capture); }));
  platform::tap_enable(*tap, true);
  return TapSession{ctx, tap};
}

}  // namespace pondrel::mac::input
