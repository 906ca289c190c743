#include "common/log_repeats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/log_capture.hpp"

namespace pondrel::log {
namespace {

using namespace std::chrono_literals;

// One line of the kind "Peer {} error: {}" from peer n, through the gate.
std::optional<std::string> peer_error(RepeatGate& gate, int n, std::vector<RepeatSummary>& due) {
  const std::string_view error = "reset";
  return gate.admit(Level::Warn, "pondrel::net", "Peer {} error: {}", fmt::make_format_args(n, error), due);
}

// A flood of one kind: the first lines are written, the rest counted, and
// the count comes out once the window is over, through the next line of any
// kind or when the owner asks, after the last line that was written (never
// the bare format text).
TEST(RepeatGate, WritesTheFirstLinesOfAKindAndThenOneCountPerWindow) {
  ManualClock clock;
  RepeatGate gate(clock, 5, 10s);
  std::vector<RepeatSummary> due;
  std::vector<std::string> written;
  for (int i = 0; i < 200; ++i)
    if (auto line = peer_error(gate, i, due)) written.push_back(*line);
  EXPECT_EQ(written, (std::vector<std::string>{"Peer 0 error: reset", "Peer 1 error: reset", "Peer 2 error: reset",
                                               "Peer 3 error: reset", "Peer 4 error: reset"}));
  // Another kind has its own window.
  EXPECT_EQ(gate.admit(Level::Error, "pondrel::net", "TCP accept loop failed", {}, due), "TCP accept loop failed");
  EXPECT_TRUE(due.empty());
  EXPECT_TRUE(gate.take_due().empty());

  clock.advance(9s);
  EXPECT_FALSE(peer_error(gate, 200, due));
  clock.advance(1s);
  EXPECT_EQ(gate.take_due(),
            (std::vector<RepeatSummary>{{Level::Warn, "pondrel::net", "Peer 4 error: reset ... 196 more suppressed"}}));
  EXPECT_TRUE(gate.take_due().empty());

  // A new window: written again, and a window with nothing left out says
  // nothing when it ends.
  EXPECT_EQ(peer_error(gate, 7, due), "Peer 7 error: reset");
  EXPECT_TRUE(due.empty());
  for (int i = 0; i < 5; ++i) peer_error(gate, 8 + i, due);
  clock.advance(10s);
  EXPECT_TRUE(gate.admit(Level::Warn, "pondrel::core", "other", {}, due));
  EXPECT_EQ(due, (std::vector<RepeatSummary>{{Level::Warn, "pondrel::net", "Peer 11 error: reset ... 1 more suppressed"}}));
}

// One line of the kind "[net:layout] recv from={} version={}", counted for
// the peer whose link brought it.
std::optional<std::string> layout_recv(RepeatGate& gate, std::string_view peer, int version,
                                       std::vector<RepeatSummary>& due) {
  return gate.admit(Level::Warn, "pondrel::net", "[net:layout] recv from={} version={}", peer,
                    fmt::make_format_args(peer, version), due);
}

// A peer floods a kind of line that every peer writes a few of: it gets its
// own window's worth, another peer's lines all go out meanwhile, and each
// peer's count comes out on its own. Past the most peers with a window of
// their own, the others share one.
TEST(RepeatGate, CountsEachPeersLinesOnItsOwnSoAFloodHidesNoOtherPeersLines) {
  ManualClock clock;
  RepeatGate gate(clock, 5, 10s, 20, 3);
  std::vector<RepeatSummary> due;
  std::map<std::string, int> written;
  auto send = [&](std::string_view peer, int version) {
    if (layout_recv(gate, peer, version, due)) ++written[std::string(peer)];
  };
  for (int i = 0; i < 200; ++i) {
    send("flooder", i);
    if (i % 20 == 0) send("honest", i);
  }
  EXPECT_EQ(written["flooder"], 20);
  EXPECT_EQ(written["honest"], 10) << "a flood hid another peer's lines";
  // The kind as a whole is not limited by the peers' lines, nor they by it.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(peer_error(gate, i, due));
  send("third", 0);
  send("fourth", 0);
  for (int i = 0; i < 30; ++i) send(i % 2 == 0 ? "fifth" : "sixth", i);
  EXPECT_EQ(written["third"], 1);
  EXPECT_EQ(written["fourth"] + written["fifth"] + written["sixth"], 20) << "the peers past the third share a window";
  EXPECT_TRUE(due.empty());

  clock.advance(10s);
  auto summaries = gate.take_due();
  std::sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) { return a.text < b.text; });
  EXPECT_EQ(summaries, (std::vector<RepeatSummary>{
                           {Level::Warn, "pondrel::net", "[net:layout] recv from=fifth version=18 ... 11 more suppressed"},
                           {Level::Warn, "pondrel::net", "[net:layout] recv from=flooder version=19 ... 180 more suppressed"},
                       }));
  // The windows are gone with their counts: every peer starts afresh.
  send("seventh", 0);
  EXPECT_EQ(written["seventh"], 1);
}

TEST(RepeatGate, LoggerWritesTheFirstLinesOfAFloodInFull) {
  const pondrel::testing::LogCapture log("warn");
  const Logger net("pondrel::test::repeats");
  for (int i = 0; i < 50; ++i) net.warn_limited("[test] peer {} went away", i);
  net.warn("[test] not limited {}", 1);
  net.warn("[test] not limited {}", 2);
  const std::string text = log.text();
  for (int i = 0; i < 5; ++i) EXPECT_NE(text.find("[test] peer " + std::to_string(i) + " went away"), std::string::npos);
  EXPECT_EQ(text.find("[test] peer 5 went away"), std::string::npos) << text;
  EXPECT_NE(text.find("not limited 2"), std::string::npos);
}

}  // namespace
}  // namespace pondrel::log
