#pragma once
// The order in which this core's links hand input to the core.
//
// A far machine's input reaches this core by every way to it, each copy
// numbered by its origin, and the first copy of each event is taken: a
// button's press may come first by one link and its release, a moment
// later, by another. Each link reads on a thread of its own, so between one
// link's check that its copy of the press is the first and its hand-over,
// another link could check and hand over the release, and the release would
// be posted before its press (a click becoming a drag, a key left down).
// So for every kind of input the check and the hand-over are one step, and
// one link at a time takes it: input is handed to the core in the order this
// core first saw it, whichever way each event came. Input read straight
// from a peer's link takes the same step, so it keeps its place among what
// came from that peer by other ways. So does a far machine's input that
// this core passes on: its first copy goes into the relay's lanes, which
// keep their order, in the same step as the check, so a core that is
// reached two ways relays the copies on in the order it first saw them.
//
// What a caller may rely on: step() runs its function while no other step
// runs; the function must not wait (input never waits: its consumer drops
// what it has no room for, incoming_outlet.hpp). Safe from any thread.
#include <mutex>
#include <utility>

namespace pondrel::peer_link {

class InputOrder {
 public:
  template <class F>
  decltype(auto) step(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)();
  }

 private:
  std::mutex mu_;
};

}  // namespace pondrel::peer_link
