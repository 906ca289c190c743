#pragma once
// The routing step: for each captured local event, whether it stays on this
// machine or goes to a peer's screen.
#include "input/capture_context.hpp"
#include "input/captured_event.hpp"

namespace pondrel::input {

// Called by the tap callback, on the tap thread, only while capturing.
// True when the system may deliver the event locally.
bool route_local_input_event(const CapturedEvent& event, const PointerMotion& motion, CaptureContext& ctx);

}  // namespace pondrel::input
