// The pointer echo cell: a warp's echo runs out a window after the warp
// while the machine runs, and is expected again for a window from the end
// of a stall its deadline ran out in (the core's stall watch sees it), as
// the echo of a warp made just before it comes only afterwards. What comes
// later than that is the user's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/echo.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;

// The tick notes that the machine runs, ten times a second, for `span`.
std::vector<std::chrono::milliseconds> ticks_for(std::chrono::milliseconds span) {
  return std::vector<std::chrono::milliseconds>(static_cast<std::size_t>(span / 100ms), 100ms);
}

std::vector<std::chrono::milliseconds> operator+(std::vector<std::chrono::milliseconds> a,
                                                 const std::vector<std::chrono::milliseconds>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EchoCells, AWarpsEchoWhoseWindowRanOutInAStallIsExpectedAWindowFromItsEnd) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> ticks;  // the clock moves, then the tick notes it runs
    std::chrono::milliseconds then;                // before the move comes in
    bool echo;
  };
  const Case cases[] = {
      {"within its window", {}, 50ms, true},
      {"its window ran out while the machine ran", ticks_for(300ms), 0ms, false},
      {"the machine stopped just after the warp", {}, 3s, true},
      {"... and the tick saw the stall first", {3s}, 20ms, true},
      {"... read a window after the stall's end", {3s}, EchoCells::kPointerEchoWindow + 1ms, false},
      {"... read a while after the stall, under load", {3s, 100ms, 100ms}, 0ms, false},
      {"... and a minute of ticks after it", std::vector{3000ms} + ticks_for(60s), 0ms, false},
      {"it ran out, then the machine stopped", {100ms, 100ms, 3s}, 0ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    auto stall = std::make_shared<StallWatch>(clock);
    EchoCells echo(clock, stall);
    { EchoCells::Warp warp(echo, 16, 500); }
    for (const auto step : c.ticks) {
      clock.advance(step);
      stall->note_running();
    }
    clock.advance(c.then);
    EXPECT_EQ(echo.is_pointer_echo(16, 500), c.echo);
    if (!c.echo) {
      // Then each of the user's moves is routed, however near the warp's point.
      for (int k = 0; k < 5; ++k) EXPECT_FALSE(echo.is_pointer_echo(16, 500)) << k;
      EXPECT_EQ(echo.pointer_echo_count(), 0u);
    }
  }
}

}  // namespace
}  // namespace pondrel::input
