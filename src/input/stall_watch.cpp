#include "input/stall_watch.hpp"

#include <limits>

#include "common/log.hpp"

namespace pondrel::input {

namespace {

const log::Logger kStallLog("pondrel::input");

std::int64_t ns(std::chrono::nanoseconds d) { return d.count(); }

}  // namespace

StallWatch::StallWatch(const Clock& clock)
    : clock_(&clock), last_note_ns_(now_ns()), waited_until_ns_(std::numeric_limits<std::int64_t>::min()),
      stall_since_ns_(std::numeric_limits<std::int64_t>::min()) {}

std::int64_t StallWatch::now_ns() const { return ns(clock_->now().time_since_epoch()); }

void StallWatch::note_running() {
  const std::int64_t now = now_ns();
  const std::int64_t last = last_note_ns_.exchange(now);
  if (now - last > ns(kStallBound)) saw_stall(now, last);
}

bool StallWatch::input_waited() {
  const std::int64_t now = now_ns();
  // The watching thread has not run since before the bound: this thread
  // runs again before it, and the stall is seen here first.
  const std::int64_t last = last_note_ns_.load();
  if (now - last > ns(kStallBound)) {
    saw_stall(now, last);
    return true;
  }
  return now < waited_until_ns_.load();
}

void StallWatch::saw_stall(std::int64_t now, std::int64_t since) {
  // Input waits until a settling time after whoever saw the stall last: the
  // watching thread's own note, when it runs again, ends it.
  const std::int64_t until = now + ns(kSettle);
  std::int64_t seen = waited_until_ns_.load();
  while (seen < until && !waited_until_ns_.compare_exchange_weak(seen, until)) {
  }
  // A stall is known by the last note before it: logged once, whoever sees it.
  if (stall_since_ns_.exchange(since) == since) return;
  kStallLog.warn("[input:stall] this machine did not run for {} ms; input that waited meanwhile is not posted",
                 (now - since) / 1'000'000);
}

}  // namespace pondrel::input
