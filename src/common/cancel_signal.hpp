#pragma once
// A watched boolean that tells work to stop: the core's stop for the network
// tasks and for the clipboard engine, a connection's stop for its writer.
// It starts false, is set once by fire() and never goes back. Copies share
// the one value, so whoever holds a copy may fire it or look at it:
// fired() is a plain atomic read, cheap enough for every turn of a loop on
// the runtime; wait_for() lets a plain thread sleep until it is set or a
// time-out passes. Firing never blocks, and firing a signal that nobody
// looks at any more does nothing harmful.
#include <chrono>
#include <memory>

namespace pondrel {

class CancelSignal {
 public:
  CancelSignal();

  void fire() const;
  bool fired() const;
  // True when the signal is set within the limit (at once when it is set
  // already), false when the limit passes first.
  bool wait_for(std::chrono::steady_clock::duration limit) const;

 private:
  struct State;
  std::shared_ptr<State> s_;
};

}  // namespace pondrel
