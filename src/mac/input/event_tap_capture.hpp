#pragma once
// Capture of the local keyboard and mouse: one thread installs an active
// event tap at the HID level and runs its run loop until the core stops it
// (capture_thread.hpp); the callback hands every event to routing and
// swallows the ones that went to a peer. A watchdog re-enables the tap
// whenever the system disabled it.
#include <chrono>
#include <memory>
#include <optional>

#include "input/capture_context.hpp"
#include "mac/input/capture_translate.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

using pondrel::input::CaptureContext;

// The callback's own data, one per started tap.
struct TapContext {
  std::shared_ptr<CaptureContext> capture;
  std::shared_ptr<platform::EventTap> tap;
  TranslateSettings settings;
  ModifierTracker modifiers;
};

// The 14 event types the tap listens to.
std::uint64_t capture_event_mask();

std::optional<platform::Event> event_tap_callback(std::uint32_t type, const platform::Event& event, TapContext* ctx);

// Steps of the tap thread up to an enabled tap: permission preflight, the
// warm-up and the tap. Nothing (and capture_thread_running cleared, the
// permissions reported) when capture can't start.
struct TapSession {
  std::shared_ptr<TapContext> context;
  std::shared_ptr<platform::EventTap> tap;
};
std::optional<TapSession> start_event_tap(const std::shared_ptr<CaptureContext>& capture);

// One watchdog look: re-enables a disabled tap; true when it did.
bool watchdog_pass(platform::EventTap& tap);
inline constexpr std::chrono::seconds kWatchdogPeriod{2};

}  // namespace pondrel::mac::input
