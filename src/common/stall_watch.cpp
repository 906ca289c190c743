#include "common/stall_watch.hpp"

#include <limits>

#include "common/log.hpp"

namespace pondrel {

namespace {

const log::Logger kStallLog("pondrel::input");

}  // namespace

StallWatch::StallWatch(const Clock& clock)
    : clock_(&clock),
      last_note_ns_(now_ns()),
      stall_start_ns_(std::numeric_limits<std::int64_t>::min()),
      stall_end_ns_(std::numeric_limits<std::int64_t>::min()) {}

std::int64_t StallWatch::now_ns() const { return clock_->now().time_since_epoch().count(); }

void StallWatch::note_running() {
  const std::int64_t now = now_ns();
  std::int64_t last = last_note_ns_.load();
  // Of several that note at once after a stall, the one whose exchange
  // takes the last note before it sees it; the others find a fresh note.
  while (last < now && !last_note_ns_.compare_exchange_weak(last, now)) {
  }
  if (last >= now || now - last <= std::chrono::nanoseconds(kStallBound).count()) return;
  // Stalls lie seconds apart: the start is set before the end that makes
  // this stall the last one, and no other stall's pair mixes with it.
  stall_start_ns_.store(last);
  std::int64_t end = stall_end_ns_.load();
  while (end < now && !stall_end_ns_.compare_exchange_weak(end, now)) {
  }
  kStallLog.warn("[input:stall] this machine did not run for {} ms; input that waited meanwhile is not posted",
                 (now - last) / 1'000'000);
}

bool StallWatch::waited(Clock::Instant since) {
  note_running();
  return since.time_since_epoch().count() < stall_end_ns_.load();
}

std::optional<Clock::Instant> StallWatch::end_of_stall_over(Clock::Instant deadline) {
  note_running();
  const std::int64_t at = deadline.time_since_epoch().count();
  const std::int64_t end = stall_end_ns_.load();
  if (stall_start_ns_.load() <= at && at < end) return Clock::Instant(std::chrono::nanoseconds(end));
  return std::nullopt;
}

std::optional<StallWatch::Stall> StallWatch::last_stall() {
  note_running();
  const std::int64_t end = stall_end_ns_.load();
  const std::int64_t start = stall_start_ns_.load();
  // A stall being noted as this reads may pair its start with the end of
  // the one before: stalls lie seconds apart, and that pair is no stall.
  if (end == std::numeric_limits<std::int64_t>::min() || start >= end) return std::nullopt;
  return Stall{Clock::Instant(std::chrono::nanoseconds(start)), Clock::Instant(std::chrono::nanoseconds(end))};
}

}  // namespace pondrel
