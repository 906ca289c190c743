#pragma once
// The pointer echo cell: where this core expects a move of its own warps to
// come back through its tap, so routing doesn't take the cursor's jump for
// the user's move. Shared between the tap thread and the threads that warp.
//
// Every event this core posts carries its mark and is known as its own
// whenever its echo comes (CapturedEvent::posted_here); a warp posts no
// event, and the move the system reports for it carries no mark. So a warp's
// echo is told by time and place: a move within 1.0 of the warp's point
// within a window after the warp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.hpp"
#include "common/stall_watch.hpp"

namespace pondrel::input {

// An expected echo runs out a window after its warp, but not while this
// machine did not run: the system may hold the echo of a warp made just
// before a stall and hand it over only as the machine runs again. So an
// echo whose window ran out in a stall (the core's stall watch, when one is
// handed in) is expected for a window from the stall's end.
class EchoCells {
 public:
  static constexpr std::chrono::milliseconds kPointerEchoWindow{80};
  static constexpr std::uint64_t kPointerEchoCap = 1024;

  explicit EchoCells(const Clock& clock = system_clock(), std::shared_ptr<StallWatch> stall = nullptr)
      : clock_(&clock), stall_(std::move(stall)) {}

  // One more move expected at (x, y) within the window: a warp's.
  void note_pointer_echo(double x, double y);
  // The pointer filter, before routing, for a move without this core's
  // mark: true when it is a warp's echo and must pass untouched. Consumes
  // one expected echo.
  bool is_pointer_echo(double x, double y);
  // Withdraws one expected pointer echo (a warp that failed).
  bool take_pointer_echo() { return take_echo(pointer_echo_count_); }

  // Called once a warp is done: the echoes still expected are expected
  // until a full window after that moment, so a warp that itself took
  // longer than the window doesn't make its echo look like input.
  void restart_echo_windows();

  // Held while the cursor is warped (or an event posted around a warp): the
  // system may hand the echo to the tap before the warp returns, so while
  // one is under way no expected echo runs out, however long it takes. Its
  // end starts the windows again.
  class Injecting {
   public:
    explicit Injecting(EchoCells& cells) : cells_(cells) { cells_.injecting_.fetch_add(1); }
    ~Injecting() {
      cells_.injecting_.fetch_sub(1);
      cells_.restart_echo_windows();
    }
    Injecting(const Injecting&) = delete;
    Injecting& operator=(const Injecting&) = delete;

   private:
    EchoCells& cells_;
  };

  std::uint64_t pointer_echo_count() const { return pointer_echo_count_.load(); }

 private:
  static bool take_echo(std::atomic<std::uint64_t>& counter);

  // Whether the expected echoes ran out by now, which clears `until_`; a
  // deadline that passed while the machine did not run is set a window
  // after that stall's end instead. Under pointer_mu_.
  bool ran_out(Clock::Instant now);

  const Clock* clock_;
  std::shared_ptr<StallWatch> stall_;
  std::atomic<std::uint64_t> injecting_{0};
  std::atomic<std::uint64_t> pointer_echo_count_{0};
  std::mutex pointer_mu_;
  // The last expected echo: its deadline and point.
  std::optional<Clock::Instant> until_;
  double x_ = 0, y_ = 0;
};

}  // namespace pondrel::input
