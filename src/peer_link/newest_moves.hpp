#pragma once
// The newest pointer move this core took from each far machine, so that a
// copy of an older move that comes late (its way stopped and runs again)
// does not put the pointer back where it was.
//
// A move carries where the pointer stands, so a way may let go of a move
// for a newer one of the same run (move_counts.hpp): one way's copy of a
// move can then be the only one that comes, seconds after the newer moves
// came the other way. Taken as new, it would place the pointer at the old
// spot, and there it would stay until the user moved again.
//
// An origin numbers its envelopes from its clock (forgotten_runs.hpp): a
// number below the newest move's by more than kOlderMoveSpan belongs to
// another run of the origin (restarted with its clock set back) and is
// taken. So is any move kOlderMoveWindow after the newest was taken: no
// way holds a move longer, and a number a peer makes up just ahead of an
// origin's own holds the origin's moves back no longer than that. Bounded:
// kMaxMoveOrigins origins, the one that moved longest ago gives way;
// thread-safe.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pondrel::peer_link {

// 256 ms on the origin's clock scale: far more envelopes than a run sends
// while a way waits, far less than a clock set back by a second.
inline constexpr std::uint64_t kOlderMoveSpan = std::uint64_t{1} << 24;
// Longer than a link stays up without a frame while a copy flows (75 s).
inline constexpr std::chrono::seconds kOlderMoveWindow{120};
inline constexpr std::size_t kMaxMoveOrigins = 256;

class NewestMoves {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  // True when the move numbered `seq` is to be taken: the origin's first, a
  // newer one than the newest taken, one of another run, or one that comes
  // kOlderMoveWindow after the newest was taken. Taken, it is the origin's
  // newest.
  bool take(const std::string& origin, std::uint64_t seq, Instant now);
  std::size_t origins() const;

 private:
  struct Origin {
    std::uint64_t newest = 0;
    Instant taken;
    std::list<std::string>::iterator in_order;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Origin> by_origin_;
  std::list<std::string> order_;  // the origin that moved last at the back
};

}  // namespace pondrel::peer_link
