#include "input/route_step.hpp"

namespace pondrel::input {

bool route_local_input_event(const CapturedEvent& event, const PointerMotion&, CaptureContext& ctx) {
  if (event.kind == CaptureKind::PointerMove && ctx.echo->is_pointer_echo(event.x, event.y)) return true;
  return true;
}

}  // namespace pondrel::input
