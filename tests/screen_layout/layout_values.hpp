#pragma once
// Values the layout editor's tests share (its settle's here, its drags' and
// edits' in the GUI's tests): the wall clock they stamp with and the ends of
// the i32 plane that peers may put screens at.
#include <cstdint>
#include <limits>

namespace pondrel::screen_layout::testing {

inline constexpr std::int64_t kLayoutNow = 1'700'000'000'000;
inline constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

}  // namespace pondrel::screen_layout::testing
