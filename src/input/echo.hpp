#pragma once
// The echo cells: what this core expects to see again in its own tap after
// it warped the cursor or injected events, so routing doesn't send its own
// output back out. Shared between the tap thread and the injection thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.hpp"
#include "common/stall_watch.hpp"

namespace pondrel::input {

// An expected echo runs out a window after its post, but not while this
// machine did not run: the system may hold the echo of a post made just
// before a stall and hand it over only as the machine runs again, seconds
// later; taken then for the user's own input, it would claim the focus
// from the peer that drives this machine. So an echo noted before a stall
// (the core's stall watch, when one is handed in) is expected for a window
// again once the stall ended.
class EchoCells {
 public:
  static constexpr std::chrono::milliseconds kPointerEchoWindow{80};
  static constexpr std::uint64_t kPointerEchoCap = 1024;
  static constexpr std::chrono::milliseconds kKeyEchoWindow{80};
  static constexpr std::uint64_t kKeyEchoCap = 1024;  // also the cap of mouse echoes
  static constexpr std::chrono::milliseconds kMouseEchoWindow{80};

  explicit EchoCells(const Clock& clock = system_clock(), std::shared_ptr<StallWatch> stall = nullptr)
      : clock_(&clock), stall_(std::move(stall)) {}

  // An expected pointer event at (x, y), or anywhere, within the window.
  void note_pointer_echo(double x, double y, bool any_position);
  // The pointer filter, before routing: true when the move is this core's
  // own echo and must pass untouched. Consumes one expected echo.
  bool is_pointer_echo(double x, double y);
  // Withdraws one expected pointer echo (a warp that failed).
  bool take_pointer_echo() { return take_echo(pointer_echo_count_); }

  // The injector expects one more key event back, until `until`.
  void note_key_echo(Clock::Instant until) { keys_.note(until); }
  // Withdraws one expected key echo (a post that failed).
  bool withdraw_key_echo() { return take_echo(keys_.count); }
  // True when a key event is the echo of an injected key.
  bool consume_key_echo() { return keys_.consume(clock_->now(), injecting_.load() > 0, stall_.get(), kKeyEchoWindow); }

  // The same for injected button and wheel events: without it a click
  // posted for a peer comes back as a local click, and this machine would
  // claim the focus from the peer that made it.
  void note_mouse_echo(Clock::Instant until) { mouse_.note(until); }
  bool withdraw_mouse_echo() { return take_echo(mouse_.count); }
  bool consume_mouse_echo() {
    return mouse_.consume(clock_->now(), injecting_.load() > 0, stall_.get(), kMouseEchoWindow);
  }

  // Called once an injected event is out: the echoes still expected are
  // expected until a full window after that moment, so a post that itself
  // took longer than the window doesn't make its echo look like input.
  void restart_echo_windows();

  // Held while an event is posted or the cursor warped: the system may hand
  // the echo to the tap before the post returns, so while one is under way
  // no expected echo runs out, however long the post takes. Its end starts
  // the windows again.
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
  std::uint64_t key_echo_count() const { return keys_.count.load(); }
  std::uint64_t mouse_echo_count() const { return mouse_.count.load(); }
  const Clock& clock() const { return *clock_; }

 private:
  static bool take_echo(std::atomic<std::uint64_t>& counter);

  // Whether the expected echoes under a set deadline `until` ran out by
  // `now`, which clears it; a deadline that passed while the machine did
  // not run (as `stall` saw) is set a window from now instead.
  static bool ran_out(std::optional<Clock::Instant>& until, Clock::Instant now, std::chrono::milliseconds window,
                      StallWatch* stall);

  struct PointerEcho {
    std::optional<Clock::Instant> until;
    double x = 0, y = 0;
    bool any_position = false;
  };

  // A count of expected events with one deadline for all of them.
  struct TimedEchoes {
    std::atomic<std::uint64_t> count{0};
    std::mutex mu;
    std::optional<Clock::Instant> until;

    void note(Clock::Instant deadline);
    // While `injecting`, a passed deadline doesn't end the expected echoes;
    // nor does one that passed while the machine did not run, which starts
    // a window again.
    bool consume(Clock::Instant now, bool injecting, StallWatch* stall, std::chrono::milliseconds window);
    void restart(Clock::Instant deadline);
  };

  const Clock* clock_;
  std::shared_ptr<StallWatch> stall_;
  std::atomic<std::uint64_t> injecting_{0};
  std::atomic<std::uint64_t> pointer_echo_count_{0};
  std::mutex pointer_mu_;
  PointerEcho pointer_echo_;
  TimedEchoes keys_;
  TimedEchoes mouse_;
};

}  // namespace pondrel::input
