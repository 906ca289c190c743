#pragma once
// Pointer moves the peer link let go of on purpose: dropped at a full
// outbound queue, or discarded by a writer for a newer move of the same run.
// Neither loses motion (a move carries an absolute position), but a count
// that grows tells how far the link lags behind the pointer. Counted per
// core, in the record its outbound queues share (QosTimes); read by
// diagnostics and benchmarks.
#include <atomic>
#include <cstdint>

namespace pondrel::peer_link {

struct MoveCounts {
  std::atomic<std::uint64_t> dropped_at_queue{0};
  std::atomic<std::uint64_t> merged_by_writer{0};
};

}  // namespace pondrel::peer_link
