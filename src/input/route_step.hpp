#pragma once
// The routing step: for each captured local event, whether it stays on this
// machine or goes to a peer's screen.
#include "input/capture_context.hpp"
#include "input/captured_event.hpp"
#include "input/tap_wait.hpp"

namespace pondrel::input {

// How long after the tap read a move whose motion it gathered the motion
// goes back on the pointer, should no later event come first. The moves of
// one stroke come a few milliseconds apart (a mouse reports every 8 ms, a
// trackpad every 16 or so), and a busy machine reads them bunched rather
// than spread: a stroke that goes on does not wait this long between two,
// and one that ended among the moves a warp overwrote gets its motion back
// this soon after its last move was read.
inline constexpr std::chrono::milliseconds kPutBackWait{50};

// Called by the tap callback, on the tap thread, only while capturing.
// True when the system may deliver the event locally. `wait`, the tap's, is
// asked for when motion gathered by the step is to go back on the pointer
// unless a later event comes first; without one the motion waits for that
// event.
bool route_local_input_event(const CapturedEvent& event, const PointerMotion& motion, CaptureContext& ctx,
                             TapWait* wait);

// The tap's wait ended: the motion gathered goes back on the pointer, or
// is given up where capture or mouse sharing is off.
void put_back_gathered_motion(CaptureContext& ctx);

}  // namespace pondrel::input
