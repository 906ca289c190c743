// The echo cells: an expected echo runs out a window after its post while
// the machine runs, and is expected again for a window when its deadline
// ran out while the machine did not run (a stall the core's stall watch
// sees), as the echo of a post made just before it comes only afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "input/echo.hpp"

namespace pondrel::input {
namespace {

using namespace std::chrono_literals;

TEST(EchoCells, AnEchoWhoseWindowRanOutWhileTheMachineDidNotRunIsStillKnown) {
  struct Kind {
    const char* name;
    std::function<void(EchoCells&)> note;
    std::function<bool(EchoCells&)> consume;
  };
  const Kind kinds[] = {
      {"key", [](EchoCells& e) { e.note_key_echo(e.clock().now() + EchoCells::kKeyEchoWindow); },
       [](EchoCells& e) { return e.consume_key_echo(); }},
      {"button", [](EchoCells& e) { e.note_mouse_echo(e.clock().now() + EchoCells::kMouseEchoWindow); },
       [](EchoCells& e) { return e.consume_mouse_echo(); }},
      {"pointer", [](EchoCells& e) { e.note_pointer_echo(16, 500, false); },
       [](EchoCells& e) { return e.is_pointer_echo(16, 500); }},
  };
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> ticks;  // the clock moves, then the tick notes it runs
    std::chrono::milliseconds then;                // before the echo comes in
    bool echo;
  };
  const Case cases[] = {
      {"within its window", {}, 50ms, true},
      {"its window ran out while the machine ran", {100ms, 100ms, 100ms}, 0ms, false},
      {"the machine stopped just after the post", {}, 3s, true},
      {"... and the tick saw the stall first", {3s}, 20ms, true},
      {"... read a while after the stall, under load", {3s, 100ms, 100ms}, 0ms, true},
      {"it ran out, then the machine stopped", {100ms, 100ms, 3s}, 0ms, false},
  };
  for (const auto& k : kinds)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.name);
      ManualClock clock;
      auto stall = std::make_shared<StallWatch>(clock);
      EchoCells echo(clock, stall);
      k.note(echo);
      for (const auto step : c.ticks) {
        clock.advance(step);
        stall->note_running();
      }
      clock.advance(c.then);
      EXPECT_EQ(k.consume(echo), c.echo);
    }
}

// Expected again, an echo is expected for one window: what comes long after
// is the user's.
TEST(EchoCells, AnEchoExpectedAgainAfterAStallRunsOutAWindowLater) {
  ManualClock clock;
  auto stall = std::make_shared<StallWatch>(clock);
  EchoCells echo(clock, stall);
  echo.note_key_echo(clock.now() + EchoCells::kKeyEchoWindow);
  echo.note_key_echo(clock.now() + EchoCells::kKeyEchoWindow);
  clock.advance(3s);
  EXPECT_TRUE(echo.consume_key_echo());
  clock.advance(EchoCells::kKeyEchoWindow + 1ms);
  stall->note_running();
  EXPECT_FALSE(echo.consume_key_echo());
  EXPECT_EQ(echo.key_echo_count(), 0u);
}

}  // namespace
}  // namespace pondrel::input
