#pragma once
// Whether this process has just come back from a time in which it did not
// run at all: its core stopped or hung, the machine asleep. What peers sent
// meanwhile waited in the sockets and arrives in one burst as the process
// runs again, seconds after the user typed it, on a desk the user may have
// left long since. Such input must not act here, nor be passed on to
// another desk: a key press posted then may be a password typed somewhere
// else by now. What the user types once the process runs again is theirs,
// and acts as typed.
//
// So a stall is told apart by when the input came in, not by when it is
// handled: a reader stamps what it reads with `since`, the instant from which
// its bytes may have been waiting (when it began the read that brought them,
// or earlier, while bytes were already waiting in the socket as it read on),
// and that input waited when a stall ended after `since`.
//
// Work the process does anyway notes that it runs (the core's tick, ten
// times a second, and every reader after each read): a note that finds the
// last one older than kStallBound sees a stall, which ends then. A reader
// notes before it reads on, so a read it begins after a stall never counts
// as one that waited through it. A machine that sleeps shows as a stall
// only to a clock that runs on while it sleeps, as the Mac's steady clock
// does; a process that is stopped or hung shows to any.
//
// What a caller may rely on: notes and looks are lock-free and safe from
// any thread; each stall is logged once, by whoever sees it first. One per
// core, made at start-up and handed to the tick, the network and the
// injection.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock.hpp"

namespace pondrel {

class StallWatch {
 public:
  static constexpr std::chrono::seconds kStallBound{2};

  explicit StallWatch(const Clock& clock = system_clock());

  // The process runs now.
  void note_running();
  // Whether input whose bytes may have been waiting since `since` waited
  // through a stall (looking now, as a note does).
  bool waited(Clock::Instant since);
  // When `deadline` passed while the process did not run (within the last
  // stall, after the last note before it; looking now, as a note does): the
  // instant that stall ended, else nothing. A wait for something that was
  // on its way as the stall began (an echo of what this process warped)
  // ran out then for no fault of it, and may wait again from that end.
  std::optional<Clock::Instant> end_of_stall_over(Clock::Instant deadline);
  // The last stall seen: from the last note before it to the note that
  // ended it (looking now, as a note does).
  struct Stall {
    Clock::Instant start, end;
  };
  std::optional<Stall> last_stall();
  // The instant a reader stamps what it reads with.
  Clock::Instant now() const { return clock_->now(); }

 private:
  std::int64_t now_ns() const;

  const Clock* clock_;
  std::atomic<std::int64_t> last_note_ns_;
  // The last stall: the last note before it and the note that ended it.
  std::atomic<std::int64_t> stall_start_ns_;
  std::atomic<std::int64_t> stall_end_ns_;
};

}  // namespace pondrel
