#pragma once
// How old the core's status file may be: the core restamps it at least
// once a second while it runs, so a stamp that has grown old was left by a
// core that is gone or stuck. The GUI and pondrel-sim judge a stamp by one
// rule here.
//
// A caller may rely on: a stamp ahead of now is fresh only within
// kStatusFutureToleranceMs (both clocks are one machine's; a larger lead is
// a broken stamp that would otherwise read as fresh for ever).
#include <cstdint>

#include "common/record.hpp"

namespace pondrel::core_ipc {

inline constexpr std::int64_t kStatusFutureToleranceMs = 5000;
// A core whose status is at most this old counts as running.
inline constexpr std::int64_t kCoreAliveStatusAgeMs = 5000;

// Whether a status stamped updated_at_ms is at most max_age_ms old at now_ms.
bool status_stamp_fresh(record::u128 updated_at_ms, std::int64_t now_ms, std::int64_t max_age_ms);

}  // namespace pondrel::core_ipc
