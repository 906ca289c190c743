#pragma once
// When the system made a captured event, as routing takes it. The platform
// stamps each event on the steady clock, the clock this core warps by, and
// routing judges each event by its stamp, as a busy machine's tap reads
// events late. A stamp from another clock (a tick count, an uptime that
// stopped while the machine slept) would have ordinary moves made before
// this core's warps, or a warp's echo expected no more, so a stamp is taken
// only where it can be true: never ahead of now, and no older than a tap
// can be late on this machine, the time it did not run (a stall the core's
// stall watch saw) left out. Any other stamp, like a missing one, counts as
// made when the event is read.
//
// What a caller may rely on: judge_stamp is pure. EventStamps judges with
// the core's clock and stall watch and writes one line for the first stamp
// of each kind it does not take, never one per event. Safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/clock.hpp"
#include "common/stall_watch.hpp"

namespace pondrel::input {

// How late a tap may read an event while this machine runs. An active tap
// sits in the event path: the system waits for it to hand each event back
// and disables a tap that keeps it waiting (the timeout notice, after which
// the callback enables it again), so a tap that runs reads what it is
// given within a few seconds at most. A process that does not run at all
// for longer than the stall watch's bound is in a stall, whose time is
// left out, so an event made just before a stall, however long, is read
// after it with its stamp true. Generous beyond both.
inline constexpr std::chrono::seconds kMaxTapLateness{5};

enum class StampKind : std::uint8_t {
  Taken,    // the stamp can be true
  Missing,  // the system did not say
  Ahead,    // later than now
  TooOld,   // older than a tap can be late
};

struct JudgedStamp {
  Clock::Instant made;
  StampKind kind;
  friend bool operator==(const JudgedStamp&, const JudgedStamp&) = default;
};

// `stall`: the last time this machine did not run, as the stall watch saw it.
JudgedStamp judge_stamp(std::optional<Clock::Instant> stamp, Clock::Instant now,
                        std::optional<StallWatch::Stall> stall);

class EventStamps {
 public:
  explicit EventStamps(const Clock& clock = system_clock(), std::shared_ptr<StallWatch> stall = nullptr)
      : clock_(&clock), stall_(std::move(stall)) {}

  // When the event stamped `stamp` was made, as routing takes it.
  Clock::Instant made(std::optional<Clock::Instant> stamp);
  // The stamp of something other than an event (the pointer's place) where
  // it can be true, judged as an event's and never logged.
  std::optional<Clock::Instant> taken(std::optional<Clock::Instant> stamp) const;

 private:
  JudgedStamp judge(std::optional<Clock::Instant> stamp) const;

  const Clock* clock_;
  std::shared_ptr<StallWatch> stall_;
  std::atomic<bool> told_ahead_{false};
  std::atomic<bool> told_too_old_{false};
};

}  // namespace pondrel::input
