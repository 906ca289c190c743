#pragma once
// Byte counts that peers announce reach 2^64 - 1 if a peer says so; every
// sum and step over them is checked here, in one place, so a count never
// wraps round to a small number and a progress mark never loops forever.
#include <cstdint>
#include <limits>
#include <optional>

namespace pondrel::clipboard_engine {

inline constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Progress is logged once per this many bytes received, and at the end.
inline constexpr std::uint64_t kProgressStep = 8ull * 1024 * 1024;

constexpr std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return b > kMaxU64 - a ? kMaxU64 : a + b;
}

// Nothing when the sum does not fit in 64 bits.
constexpr std::optional<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b) {
  if (b > kMaxU64 - a) return std::nullopt;
  return a + b;
}

// The first multiple of the step above `received`; the largest value when
// there is none, so a caller comparing against it stops there.
constexpr std::uint64_t progress_mark_after(std::uint64_t received, std::uint64_t step = kProgressStep) {
  const std::uint64_t steps = received / step + 1;
  if (steps > kMaxU64 / step) return kMaxU64;
  return steps * step;
}

// A sequence number advances by one and stays at its largest value.
constexpr std::uint32_t next_seq(std::uint32_t seq) {
  return seq == std::numeric_limits<std::uint32_t>::max() ? seq : seq + 1;
}

}  // namespace pondrel::clipboard_engine
