#pragma once
// The texts the desk writes on every warp and post: the cursor file and the
// lines of the event feed and the posted log. They are byte for byte what
// nlohmann's dump makes of the same values (the readers, people and tests
// keep reading them as before), written straight into one string instead
// of building a JSON tree for each move, which cost a warp or a post more
// than the write of its text.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/event_tap.hpp"
#include "platform/sim/input_state.hpp"

namespace pondrel::platform::sim {

// cursor_state_json(s).dump(2) followed by a line end.
std::string cursor_state_text(const CursorState& s);

// event_to_json(e, source).dump(), with a "kind" member when `kind` is given.
// With `at_ms`, the line also says when (steady clock, milliseconds).
std::string event_line(const Event& e, const char* source, const char* kind = nullptr,
                       std::optional<std::int64_t> at_ms = std::nullopt);

// The posted log's record of a warp: {"kind":"warp","x":..,"y":..}.
std::string warp_line(double x, double y);

}  // namespace pondrel::platform::sim
