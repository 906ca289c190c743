#pragma once
// Offer, batch and transfer identifiers: unique within the process, and
// unlikely to repeat across restarts because the wall clock is mixed in.
#include <cstdint>

#include "common/clock.hpp"

namespace pondrel::clipboard {

// The process-wide counter (from 1, atomically incremented) XOR the Unix time
// in milliseconds shifted left by 16; the bare counter when the clock reads
// before the epoch.
std::uint64_t unique_id(const Clock& clock);
std::uint64_t unique_id();

}  // namespace pondrel::clipboard
