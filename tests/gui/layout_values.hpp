#pragma once
// Values the layout editor's tests share: the wall clock they stamp with and
// the ends of the i32 plane that peers may put screens at.
#include <cstdint>
#include <limits>

namespace pondrel::gui::testing {

inline constexpr std::int64_t kLayoutNow = 1'700'000'000'000;
inline constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

}  // namespace pondrel::gui::testing
