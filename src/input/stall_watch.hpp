#pragma once
// Whether this machine has just come back from a time in which it did not
// run at all: its core stopped or hung, the machine asleep. What peers sent
// meanwhile waited in the socket and arrives in one burst as the core runs
// again, seconds after the user typed it, on a desk the user may have left
// long since. Such input must not act here: a key press posted then may be
// a password typed somewhere else by now.
//
// The injection thread notes that it runs each time it wakes, and it wakes
// at least every kNoteEvery. A note, or a look from another thread, that
// finds the last note older than kStallBound sees a stall; input handled
// while the thread has not noted again, and until kSettle after its note
// that saw the stall, counts as having waited (the burst that was queued
// meanwhile is read in that time). A machine that sleeps shows as a stall
// only to a clock that runs on while it sleeps, as the Mac's steady clock
// does; a process that is stopped or hung shows to any.
//
// What a caller may rely on: notes and looks are lock-free and safe from
// any thread; each stall is logged once, by whoever sees it first.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.hpp"

namespace pondrel::input {

class StallWatch {
 public:
  static constexpr std::chrono::milliseconds kNoteEvery{500};
  static constexpr std::chrono::seconds kStallBound{2};
  static constexpr std::chrono::seconds kSettle{1};

  explicit StallWatch(const Clock& clock = system_clock());

  // The watching thread runs now.
  void note_running();
  // Whether input handled now waited through a stall.
  bool input_waited();

 private:
  std::int64_t now_ns() const;
  void saw_stall(std::int64_t now, std::int64_t since);

  const Clock* clock_;
  std::atomic<std::int64_t> last_note_ns_;
  std::atomic<std::int64_t> waited_until_ns_;
  std::atomic<std::int64_t> stall_since_ns_;  // the last note before the stall seen last
};

}  // namespace pondrel::input
