#include "input/event_stamp.hpp"

#include <algorithm>

#include "common/log.hpp"

namespace pondrel::input {

namespace {

const log::Logger kStampLog("pondrel::input::mac_input");

}  // namespace

JudgedStamp judge_stamp(std::optional<Clock::Instant> stamp, Clock::Instant now,
                        std::optional<StallWatch::Stall> stall) {
  if (!stamp) return {now, StampKind::Missing};
  if (*stamp > now) return {now, StampKind::Ahead};
  auto late = now - *stamp;
  // Made before the machine stopped and read as it ran again: the time it
  // did not run is no tap's lateness.
  if (stall && stall->end > *stamp) {
    const auto from = std::max(stall->start, *stamp);
    const auto to = std::min(stall->end, now);
    if (to > from) late -= to - from;
  }
  if (late > kMaxTapLateness) return {now, StampKind::TooOld};
  return {*stamp, StampKind::Taken};
}

JudgedStamp EventStamps::judge(std::optional<Clock::Instant> stamp) const {
  std::optional<StallWatch::Stall> stall;
  if (stamp && stall_ != nullptr) stall = stall_->last_stall();
  return judge_stamp(stamp, clock_->now(), stall);
}

std::optional<Clock::Instant> EventStamps::taken(std::optional<Clock::Instant> stamp) const {
  const JudgedStamp judged = judge(stamp);
  if (judged.kind != StampKind::Taken) return std::nullopt;
  return judged.made;
}

Clock::Instant EventStamps::made(std::optional<Clock::Instant> stamp) {
  const JudgedStamp judged = judge(stamp);
  // A stamp not taken counts as made now.
  const auto by = [&] {
    const auto now = judged.made;
    return std::chrono::duration_cast<std::chrono::milliseconds>(judged.kind == StampKind::Ahead ? *stamp - now
                                                                                                 : now - *stamp)
        .count();
  };
  if (judged.kind == StampKind::Ahead && !told_ahead_.exchange(true))
    kStampLog.warn("[input:capture] an event stamped {} ms ahead of now; such events count as made when read", by());
  if (judged.kind == StampKind::TooOld && !told_too_old_.exchange(true))
    kStampLog.warn("[input:capture] an event stamped {} ms ago, older than a tap can be late; such events count as "
                   "made when read",
                   by());
  return judged.made;
}

}  // namespace pondrel::input
