#pragma once
// Event taps and event posting, shaped after the system's event services:
// an active filter tap at the HID level whose callback gets each event of
// the types in its mask and returns it (delivered) or nothing (swallowed); a
// run loop that drives it; the combined-session modifier flags; posting.
// Events that this process posts come back through its own tap, as on the
// real system, with the integer fields they were posted with: the source's
// user data among them, which tells a process its own posts. Timers of the
// tap's run loop run beside its callback, on the same thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pondrel::platform {

// Event type numbers.
namespace event_type {
inline constexpr std::uint32_t kLeftMouseDown = 1;
inline constexpr std::uint32_t kLeftMouseUp = 2;
inline constexpr std::uint32_t kRightMouseDown = 3;
inline constexpr std::uint32_t kRightMouseUp = 4;
inline constexpr std::uint32_t kMouseMoved = 5;
inline constexpr std::uint32_t kLeftMouseDragged = 6;
inline constexpr std::uint32_t kRightMouseDragged = 7;
inline constexpr std::uint32_t kKeyDown = 10;
inline constexpr std::uint32_t kKeyUp = 11;
inline constexpr std::uint32_t kFlagsChanged = 12;
inline constexpr std::uint32_t kScrollWheel = 22;
inline constexpr std::uint32_t kOtherMouseDown = 25;
inline constexpr std::uint32_t kOtherMouseUp = 26;
inline constexpr std::uint32_t kOtherMouseDragged = 27;
inline constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr std::uint32_t kTapDisabledByUserInput = 0xFFFFFFFF;
}  // namespace event_type

// Field numbers of the integer fields.
namespace event_field {
inline constexpr std::uint32_t kMouseEventClickState = 1;
inline constexpr std::uint32_t kMouseEventButtonNumber = 3;
inline constexpr std::uint32_t kMouseEventDeltaX = 4;
inline constexpr std::uint32_t kMouseEventDeltaY = 5;
inline constexpr std::uint32_t kKeyboardEventKeycode = 9;
inline constexpr std::uint32_t kScrollWheelEventDeltaAxis1 = 11;
inline constexpr std::uint32_t kScrollWheelEventDeltaAxis2 = 12;
inline constexpr std::uint32_t kScrollWheelEventPointDeltaAxis1 = 96;
inline constexpr std::uint32_t kScrollWheelEventPointDeltaAxis2 = 97;
inline constexpr std::uint32_t kEventSourceUserData = 42;
}  // namespace event_field

inline constexpr std::uint64_t event_mask_bit(std::uint32_t type) { return std::uint64_t{1} << type; }

struct Event {
  std::uint32_t type = 0;
  double x = 0, y = 0;  // location, global display coordinates
  std::uint64_t flags = 0;
  std::map<std::uint32_t, std::int64_t> fields;
  // When the system made the event, which a tap that runs late reads long
  // after: nanoseconds of the steady clock (the one std::chrono::steady_clock
  // reads, and this process stamps its own warps with). 0 when not known.
  std::uint64_t timestamp = 0;

  std::int64_t integer_field(std::uint32_t field) const {
    auto it = fields.find(field);
    return it == fields.end() ? 0 : it->second;
  }
};

// Returns the event to deliver it, nothing to swallow it.
using TapCallback = std::function<std::optional<Event>(std::uint32_t type, const Event& event)>;

class EventTap;

// Nothing when the tap can't be made (the process lacks the grants).
std::shared_ptr<EventTap> tap_create(std::uint64_t event_mask, TapCallback callback);
void tap_enable(EventTap& tap, bool enable);
bool tap_is_enabled(const EventTap& tap);
// Runs the calling thread's run loop with the tap's source; returns only
// after tap_stop.
void tap_run(EventTap& tap);
void tap_stop(EventTap& tap);

// A timer of the run loop that runs a tap (tap_run), shaped after the
// system's run-loop timers: its callout runs on that loop's thread, between
// two of the tap's callbacks and never during one, once the steady clock
// has reached its fire date; then it waits for a new date. A date set
// again replaces the one before, and one already passed fires at once.
// Timers and events come in the order of their times: a timer whose date
// comes before an event is handed to the callback fires first.
class RunLoopTimer;
using TimerCallout = std::function<void()>;
// Added to the run loop the tap runs in, without a fire date.
std::shared_ptr<RunLoopTimer> tap_add_timer(EventTap& tap, TimerCallout callout);
// Nanoseconds of the steady clock, as Event::timestamp; 0 sets none.
void timer_set_next_fire_date(RunLoopTimer& timer, std::uint64_t steady_ns);

// The modifier flags of the combined session state.
std::uint64_t combined_session_flags();

// Posts an event at the HID level; 0 on success.
int post_event(const Event& event);

}  // namespace pondrel::platform
