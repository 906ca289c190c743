#pragma once
// What a latency figure is held against, measured in the same run since
// this machine's speed and load vary.
#include <chrono>
#include <cstddef>

#include "kit/percentiles.hpp"

namespace pondrel::bench {

// Half the round trip of a plain TCP ping-pong on loopback with messages
// of `bytes`, both ends without Nagle; the first `warmup` trips are not
// counted.
Summary tcp_ping_pong(std::size_t bytes, int warmup, int samples);

// One message every `period`, as a user's moves come: between two of them
// the receiving thread has gone to sleep, so each one pays the wake of a
// sleeping thread (on a virtual machine, of an idle virtual CPU) that a
// back-to-back ping-pong never does. The sender stamps each message, the
// receiver takes it off the stamp; the sender's own call is timed too,
// since waking a sleeping CPU can cost the waker as well.
struct PacedFloor {
  Summary one_way;
  Summary send_call;
};
// A frame of `bytes` over a loopback TCP connection, read by a thread
// blocked on the socket.
PacedFloor tcp_paced(std::size_t bytes, std::chrono::microseconds period, int samples);
// One thread handing an item to another that waits for it.
enum class Handoff { CondVar, EventFd };
PacedFloor handoff_paced(Handoff kind, std::chrono::microseconds period, int samples);

// What the simulated desk costs per move: A's park warp and B's posted
// event, both file writes under the desk's lock.
Summary desk_cost(int samples);
// The same calls one move per period, as a paced run makes them: each then
// finds its code and the kernel's cold, which costs it several times more.
struct DeskCallCosts {
  Summary warp, post;
};
DeskCallCosts desk_cost_paced(std::chrono::microseconds period, int samples);

}  // namespace pondrel::bench
