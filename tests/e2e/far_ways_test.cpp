// A far machine that two ways reach stays reached when one of them stops.
// Four desks in a square, H-A, A-B, B-C, C-H: A reaches C through B and
// through H. One of the two relays stops running (SIGSTOP, as a machine
// that hangs or sleeps): the text C copies is pasted on A without waiting
// out an unanswered request, A's pointer crosses onto C and A's keys reach
// C, all while the relay is stopped; once it runs again, C posts no key a
// second time or late. Where the stopped desk is the only way (a chain
// A-B-C), nothing typed for C meanwhile is posted when it runs again. And a
// stream under way through a relay that stops takes the other way.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/hub_star.hpp"
#include "e2e/late_copies.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWaysMiB = 1024 * 1024;
constexpr int kWaysKeys = 6;
// Far above the second or so each takes on a busy machine; a way that
// waited for the stopped desk would take as long as it stays stopped.
constexpr std::chrono::milliseconds kWaysCeiling = 20s;

TEST(FarWays, AStoppedRelayLeavesAFarMachineItsOtherWay) {
  enum class Shape { Square, Chain };
  struct Case {
    const char* name;
    Shape shape;
    Desk HubStar::*stopped;
  };
  for (const Case c : {Case{"square, B stopped", Shape::Square, &HubStar::b},
                       Case{"square, H stopped", Shape::Square, &HubStar::h},
                       Case{"chain A-B-C-H, B stopped", Shape::Chain, &HubStar::b}}) {
    SCOPED_TRACE(c.name);
    HubStar d;
    const std::vector<std::pair<Desk*, Desk*>> links =
        c.shape == Shape::Square
            ? std::vector<std::pair<Desk*, Desk*>>{{&d.h, &d.a}, {&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}}
            : std::vector<std::pair<Desk*, Desk*>>{{&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}};
    ASSERT_NO_FATAL_FAILURE(d.start(links));
    Desk& stopped = d.*c.stopped;
    const auto diagnose = [&] { return d.a.log() + d.c.log() + stopped.log(); };
    ASSERT_TRUE(stopped.p.send_signal(SIGSTOP));
    auto stopped_at = std::chrono::steady_clock::now();
    const std::size_t keys_before = posted(d.c.m, 10).size();

    if (c.shape == Shape::Square) {
      const std::string text = lines_of_text(2 * kWaysMiB, 1);
      ASSERT_TRUE(d.c.m.copy_text(text));
      const auto took = pasted_text(d.a.m, text, std::chrono::steady_clock::now(), kWaysCeiling);
      EXPECT_TRUE(took) << diagnose();
      if (took) ::testing::Test::RecordProperty("paste_ms", static_cast<int>(took->count()));
      EXPECT_EQ(d.a.count("request unanswered"), 0u) << d.a.log();

      ASSERT_TRUE(d.cross_right(d.a, d.c)) << diagnose();
      for (int k = 0; k < kWaysKeys; ++k) EXPECT_TRUE(key_posted(d.a, d.c, std::to_string(k), kWaysCeiling)) << diagnose();
    } else {
      // The pointer went across before B stopped; the keys typed now wait
      // for B, until A's link to B ends and A takes the pointer back.
      ASSERT_TRUE(stopped.p.send_signal(SIGCONT));
      ASSERT_TRUE(d.cross_right(d.a, d.c)) << diagnose();
      ASSERT_TRUE(stopped.p.send_signal(SIGSTOP));
      stopped_at = std::chrono::steady_clock::now();
      for (int k = 0; k < kWaysKeys; ++k) {
        d.a.m.sim({"key", "down", std::to_string(k)});
        d.a.m.sim({"key", "up", std::to_string(k)});
      }
      ASSERT_TRUE(wait_until([&] { return d.a.focus_is(d.a.device_id, d.a.device_id); }, 2 * kWaysCeiling)) << diagnose();
    }
    const auto keys_while_stopped = posted(d.c.m, 10);

    // The stopped desk runs again and reads what waited for it; a key typed
    // on C from then on is posted once, and nothing else. Stopped 3 s at
    // least: past the 2 s that count as not running.
    std::this_thread::sleep_until(stopped_at + 3s);
    ASSERT_TRUE(stopped.p.send_signal(SIGCONT));
    ASSERT_TRUE(wait_until([&] { return stopped.count("[input:stall] this machine did not run for") > 0; }))
        << stopped.log();
    if (c.shape == Shape::Chain) {
      // B's links may have ended meanwhile (on a busy machine B runs again
      // only after its peers' idle limit): C is back once they link again.
      // A desk dials its remembered peers again by itself; these run
      // without discovery, so each link is dialled again as that pass would.
      for (const auto& [from, to] : links) from->dial(*to);
      ASSERT_TRUE(d.a.sees_online(d.c.device_id, 2 * kDeadline)) << diagnose();
      ASSERT_TRUE(d.cross_right(d.a, d.c)) << diagnose();
    }
    EXPECT_TRUE(key_posted(d.a, d.c, "9", kWaysCeiling)) << diagnose();
    auto expected = keys_while_stopped;
    expected.push_back("9");
    EXPECT_EQ(posted(d.c.m, 10), expected) << diagnose();
    const std::size_t reached = c.shape == Shape::Chain ? 0 : kWaysKeys;
    EXPECT_EQ(keys_while_stopped.size(), keys_before + reached) << diagnose();
  }
}

// What a stopped relay held comes to C once it runs again, after thousands
// of other envelopes reached C the other way (late_copies.hpp): C takes
// none of it a second time. Where A's user holds a key, C neither lets it go
// nor posts a move again; where C's user copied last, C's pasteboard keeps
// C's copy and every desk ends on it.
TEST(FarWays, CopiesAStoppedRelayBringsBackLateAreTakenOnce) {
  using Last = LateCopies::Last;
  for (const Last last : {Last::KeyHeld, Last::CopyOnC}) {
    SCOPED_TRACE(last == Last::KeyHeld ? "A holds a key" : "C copies last");
    HubStar d;
    ASSERT_NO_FATAL_FAILURE(d.start({{&d.h, &d.a}, {&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}}));
    const auto diagnose = [&] { return d.a.log() + d.c.log() + d.b.log(); };
    const auto got = LateCopies::run(d, last);
    ASSERT_TRUE(got.ready) << got.why_not << "\n" << diagnose();
    if (got.ran_again_midway)
      ::testing::Test::RecordProperty(last == Last::KeyHeld ? "relay_ran_again_midway_key_held"
                                                            : "relay_ran_again_midway_copy_on_c",
                                      "yes");
    if (last == Last::KeyHeld) {
      EXPECT_TRUE(got.still_held) << diagnose();
      EXPECT_EQ(got.presses, LateCopies::kTaps + 1u);
      EXPECT_EQ(got.releases, std::size_t{LateCopies::kTaps});
      EXPECT_EQ(got.moves_after_hold, 0u) << "C posted moves A made before it held the key" << diagnose();
    } else {
      EXPECT_EQ(got.board_changes, 0) << "C's pasteboard took another copy\n" << diagnose();
      EXPECT_EQ(got.desks_on_own, 4) << [&] {
        std::string logs = "B stopped " + std::to_string(got.stopped_for.count()) + " ms\n";
        for (Desk* off : got.not_on_own) logs += "not on C's copy: " + off->device_id + "\n" + off->log();
        return logs + d.c.log();
      }();
    }
  }
}

// A paste of C's large text on A goes through one of the two relays when
// that relay stops running: the rest of the stream takes the other way, and
// A, finding the stream short at its end, asks again at once. The text comes
// whole while the relay is still stopped, without waiting out a silent
// stream.
TEST(FarWays, AStreamLeavesAWayThatStopsInTheMiddleOfIt) {
  HubStar d;
  ASSERT_NO_FATAL_FAILURE(d.start({{&d.h, &d.a}, {&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}}));
  const std::string text = lines_of_text(64 * kWaysMiB, 3);
  const std::string progress = "[clip:text] recv_progress transfer=";
  const auto b_before = bytes_of(d.b.m, d.b.p);
  const auto h_before = bytes_of(d.h.m, d.h.p);
  const std::size_t marks = d.a.count(progress);
  ASSERT_TRUE(d.c.m.copy_text(text));
  const auto copied = std::chrono::steady_clock::now();
  std::optional<std::chrono::milliseconds> took;
  std::thread paste([&] { took = pasted_text(d.a.m, text, copied, 2 * kWaysCeiling); });
  const bool under_way = wait_until([&] { return d.a.count(progress) > marks; }, 2 * kWaysCeiling);
  // The relay that has passed on the most since the copy is the stream's way.
  const auto b_sent = bytes_of(d.b.m, d.b.p).written - b_before.written;
  const auto h_sent = bytes_of(d.h.m, d.h.p).written - h_before.written;
  Desk& way = b_sent > h_sent ? d.b : d.h;
  if (under_way) {
    EXPECT_TRUE(way.p.send_signal(SIGSTOP));
  }
  paste.join();
  ASSERT_TRUE(under_way) << d.a.log() << d.c.log();
  EXPECT_TRUE(took) << d.a.log() << d.c.log();
  EXPECT_EQ(d.a.count("dropping stalled transfer"), 0u) << d.a.log();
  EXPECT_GT(d.c.count("[net:route] stream way stopped answering"), 0u) << d.c.log();
  EXPECT_TRUE(way.p.send_signal(SIGCONT));
}

}  // namespace
}  // namespace pondrel::e2e
