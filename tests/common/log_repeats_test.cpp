#include "common/log_repeats.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace pondrel::log {
namespace {

using namespace std::chrono_literals;

// A flood of one kind: the first lines are written, the rest counted, and
// the count comes out once the window is over: through the next line of any
// kind, or when the owner asks.
TEST(RepeatGate, WritesTheFirstLinesOfAKindAndThenOneCountPerWindow) {
  ManualClock clock;
  RepeatGate gate(clock, 5, 10s);
  std::vector<RepeatSummary> due;
  int written = 0;
  for (int i = 0; i < 200; ++i) written += gate.admit(Level::Warn, "pondrel::net", "Peer {} error: {}", due) ? 1 : 0;
  EXPECT_EQ(written, 5);
  // Another kind has its own window.
  EXPECT_TRUE(gate.admit(Level::Error, "pondrel::net", "TCP accept loop failed: {}", due));
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(gate.take_due().empty());

  clock.advance(9s);
  EXPECT_FALSE(gate.admit(Level::Warn, "pondrel::net", "Peer {} error: {}", due));
  clock.advance(1s);
  EXPECT_EQ(gate.take_due(), (std::vector<RepeatSummary>{{Level::Warn, "pondrel::net", "Peer {} error: {} ... 196 more suppressed"}}));
  EXPECT_TRUE(gate.take_due().empty());

  // A new window: written again, and a window with nothing left out says
  // nothing when it ends.
  EXPECT_TRUE(gate.admit(Level::Warn, "pondrel::net", "Peer {} error: {}", due));
  EXPECT_TRUE(due.empty());
  for (int i = 0; i < 5; ++i) gate.admit(Level::Warn, "pondrel::net", "Peer {} error: {}", due);
  clock.advance(10s);
  EXPECT_TRUE(gate.admit(Level::Warn, "pondrel::core", "other {}", due));
  EXPECT_EQ(due, (std::vector<RepeatSummary>{{Level::Warn, "pondrel::net", "Peer {} error: {} ... 1 more suppressed"}}));
}

TEST(RepeatGate, LoggerWritesTheFirstLinesOfAFloodInFull) {
  std::ostringstream out;
  set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  set_filter(Filter::parse("warn"));
  const Logger net("pondrel::test::repeats");
  for (int i = 0; i < 50; ++i) net.warn_limited("[test] peer {} went away", i);
  net.warn("[test] not limited {}", 1);
  net.warn("[test] not limited {}", 2);
  const std::string text = out.str();
  for (int i = 0; i < 5; ++i) EXPECT_NE(text.find("[test] peer " + std::to_string(i) + " went away"), std::string::npos);
  EXPECT_EQ(text.find("[test] peer 5 went away"), std::string::npos) << text;
  EXPECT_NE(text.find("not limited 2"), std::string::npos);
}

}  // namespace
}  // namespace pondrel::log
