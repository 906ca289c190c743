#pragma once
// What the table of envelopes already handled (routed_seen.hpp) has had to
// forget, kept as runs of envelope numbers per origin, so that a copy of an
// envelope that comes back however late (a way that stopped and runs again,
// a way slower than the others by thousands of envelopes) is still known.
//
// An origin numbers its envelopes from its clock (Unix ms x 65536, one up
// per envelope), so the numbers one run of a core hands out lie close
// together, and another run's, started after a restart or with its clock
// set back, lie far from them. A forgotten number joins a run it lies
// within kRunGap of, or starts a run of its own: a core that restarts is
// heard at once, whichever way its clock went, and numbers a peer makes up
// far from an origin's own (a lie about who sent an envelope) hide none of
// the origin's. Numbers within a run that this core never saw count as seen
// too; only envelopes whose every copy takes every way are asked about
// (routed_seen.hpp), so each of those this core was to have came here with
// its neighbours.
//
// What a caller may rely on: bounded, kMaxRunsPerOrigin runs per origin
// (the run extended longest ago gives way) and kMaxForgottenOrigins origins
// (the one that forgot nothing for longest gives way); not thread-safe,
// its owner locks.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace pondrel::peer_link {

// Numbers closer than this to a run join it. An origin's clock scale puts
// 65536 numbers in a millisecond, so another run of the origin lies farther
// unless it started within the millisecond; a core's own run rarely skips
// this many between two envelopes that come here.
inline constexpr std::uint64_t kRunGap = std::uint64_t{1} << 16;
inline constexpr std::size_t kMaxRunsPerOrigin = 8;
// Far more machines than a desk holds screens; made-up origins beyond it
// push out the quietest.
inline constexpr std::size_t kMaxForgottenOrigins = 256;

class ForgottenRuns {
 public:
  void forget(const std::string& origin, std::uint64_t seq);
  bool covers(const std::string& origin, std::uint64_t seq) const;
  std::size_t origins() const { return by_origin_.size(); }
  std::size_t runs_of(const std::string& origin) const;

 private:
  struct Run {
    std::uint64_t lo = 0, hi = 0;
    std::uint64_t extended = 0;  // tick of its last extension
  };
  struct Origin {
    std::vector<Run> runs;
    std::list<std::string>::iterator in_order;
  };
  void extend(Origin& o, std::uint64_t seq);

  std::uint64_t tick_ = 0;
  std::unordered_map<std::string, Origin> by_origin_;
  std::list<std::string> order_;  // the origin that forgot last at the back
};

}  // namespace pondrel::peer_link
