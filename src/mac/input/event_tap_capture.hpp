#pragma once
// Capture of the local keyboard and mouse: one thread installs an active
// event tap at the HID level and runs its run loop until the core stops it
// (capture_thread.hpp); the callback hands every event to routing and
// swallows the ones that went to a peer, and a timer of the same run loop
// ends routing's wait. A watchdog re-enables the tap whenever the system
// disabled it.
#include <chrono>
#include <memory>
#include <optional>

#include "input/capture_context.hpp"
#include "input/tap_wait.hpp"
#include "mac/input/capture_translate.hpp"
#include "platform/event_tap.hpp"

namespace pondrel::mac::input {

using pondrel::input::CaptureContext;

// The routing step's wait, on a timer of the tap's run loop: it ends on
// the tap thread, between two events. Its ends are instants of the steady
// clock, which the core's clock reads.
class RunLoopWait final : public pondrel::input::TapWait {
 public:
  explicit RunLoopWait(std::shared_ptr<platform::RunLoopTimer> timer) : timer_(std::move(timer)) {}
  void end_at(Clock::Instant end) override;

 private:
  std::shared_ptr<platform::RunLoopTimer> timer_;
};

// The callback's own data, one per started tap.
struct TapContext {
  std::shared_ptr<CaptureContext> capture;
  std::shared_ptr<platform::EventTap> tap;
  TranslateSettings settings;
  ModifierTracker modifiers;
  // None until the tap is made.
  std::unique_ptr<RunLoopWait> wait;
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
