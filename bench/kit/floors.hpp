#pragma once
// What a latency figure is held against, measured in the same run since
// this machine's speed and load vary.
#include <cstddef>

#include "kit/percentiles.hpp"

namespace pondrel::bench {

// Half the round trip of a plain TCP ping-pong on loopback with messages
// of `bytes`, both ends without Nagle; the first `warmup` trips are not
// counted.
Summary tcp_ping_pong(std::size_t bytes, int warmup, int samples);

// What the simulated desk costs per move: A's park warp and B's posted
// event, both file writes under the desk's lock.
Summary desk_cost(int samples);

}  // namespace pondrel::bench
