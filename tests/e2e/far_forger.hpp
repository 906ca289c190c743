#pragma once
// A peer of the share that lies about its ways to a far machine, for the
// test and the benchmark of what such a lie can take: M, linked to A of a
// HubStar alone, sends every 2 s a sharing state in an envelope that names
// C (its device and address) as its origin, with a ttl of M's choosing (16:
// no core relayed it, which only C itself may say) and envelope numbers far
// above C's own.
#include <cstdint>

#include "e2e/hub_star.hpp"
#include "e2e/screen_floods.hpp"

namespace pondrel::e2e {

class FarForger {
 public:
  // M dials A; once M's screen took its place on A, A's user places the
  // desks again (C right of A, M beyond C, H and B left of A).
  FarForger(HubStar& d, std::uint8_t ttl);

  // M is linked, the desks placed, and M has forged twice.
  bool ready() const { return ready_; }
  std::uint64_t sent() const { return flood_.sent(); }

 private:
  ScreenFlood flood_;
  bool ready_ = false;
};

}  // namespace pondrel::e2e
