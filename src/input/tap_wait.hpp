#pragma once
// A wait that ends on the tap's own thread, for what the routing step must
// do once no event has come for a while: the tap runs the step's follow-up
// on its thread, between two events, once the wait's end has come (a timer
// of the tap's run loop). The routing step asks for it; the tap owns it.
//
// What a caller may rely on: one end at a time, a new end replacing the
// one set before; an end already passed ends the wait at once. Asked for
// on the tap thread only.
#include "common/clock.hpp"

namespace pondrel::input {

class TapWait {
 public:
  virtual ~TapWait() = default;
  virtual void end_at(Clock::Instant end) = 0;
};

}  // namespace pondrel::input
