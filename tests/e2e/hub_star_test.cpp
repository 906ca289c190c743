// What a core relays goes to the machine it is for. A hub H dialled A, B
// and C: B's paste of A's folder comes to B through H, and C, which has no
// part in it, takes in next to nothing meanwhile (it used to get a copy of
// every chunk, and H to send each twice). A relayed text comes whole to a
// machine that stops reading for a few seconds in the middle of it. And a
// paste comes whole through the relays of every shape of desk.
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "e2e/hub_star.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1024 * 1024;
// Far above the few seconds each takes on a busy machine.
constexpr std::chrono::milliseconds kCeiling = 120s;

TEST(HubStar, APasteThroughTheHubGoesToTheMachineThatAskedAlone) {
  HubStar star;
  ASSERT_NO_FATAL_FAILURE(star.start());
  constexpr std::size_t kSize = 64 * kMiB;
  const auto folder = star.copy_folder(star.a, "shoot", kSize);
  const auto c_before = bytes_of(star.c.m, star.c.p);
  const auto h_before = bytes_of(star.h.m, star.h.p);
  auto paste = star.start_paste(star.b, "pasted", kCeiling);
  const auto took = HubStar::finish(paste, folder);
  const auto c_after = bytes_of(star.c.m, star.c.p);
  const auto h_after = bytes_of(star.h.m, star.h.p);
  ASSERT_TRUE(took) << star.b.log() << star.h.log();
  const auto c_took_in = c_after.read - c_before.read;
  const auto h_sent = h_after.written - h_before.written;
  ::testing::Test::RecordProperty("c_took_in_bytes", std::to_string(c_took_in));
  ::testing::Test::RecordProperty("h_sent_bytes", std::to_string(h_sent));
  // Heartbeats, layouts and the like; a copy of the file is 64 MiB.
  EXPECT_LT(c_took_in, 2 * kMiB) << star.h.log();
  // The file once, in frames and envelopes, and what else H had to say.
  EXPECT_LT(h_sent, kSize + kSize / 4) << star.h.log();
}

// B copies a large text, which C fetches through H; once C has a part of
// it, C's core stops for 3 s (SIGSTOP: it reads nothing, sends nothing) and
// goes on. C ends with the whole text, and without having waited out a
// silent stream or an unanswered request: what H could not keep for it was
// made up for as soon as C read again.
TEST(HubStar, ARelayedTextEndsWholeWhenItsTargetStopsReadingForAWhile) {
  HubStar star;
  ASSERT_NO_FATAL_FAILURE(star.start());
  const std::string text = lines_of_text(64 * kMiB, 1);
  const std::string progress = "[clip:text] recv_progress transfer=";
  const std::size_t marks = star.c.count(progress);
  ASSERT_TRUE(star.b.m.copy_text(text));
  const auto copied = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return star.c.count(progress) > marks; }, kCeiling)) << star.c.log();
  ASSERT_TRUE(star.c.p.stop());
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(star.c.p.send_signal(SIGCONT));
  const auto took = pasted_text(star.c.m, text, copied, kCeiling);
  EXPECT_TRUE(took) << star.h.log() << star.c.log();
  if (took) ::testing::Test::RecordProperty("text_on_c_ms", static_cast<int>(took->count()));
  EXPECT_EQ(star.c.count("dropping stalled transfer"), 0u) << star.c.log();
  EXPECT_EQ(star.c.count("request unanswered"), 0u) << star.c.log();
}

// The same four desks in the shapes users make of them; in each, a folder
// copied on A is pasted whole on a desk that reaches A only through others.
TEST(HubStar, APasteComesWholeThroughTheRelaysOfEveryShapeOfDesk) {
  enum class Shape { Star, Chain, Square, MeshWithOneBehind };
  struct Case {
    const char* name;
    Shape shape;
  };
  for (const Case c : {Case{"star: H dialled A, B and C; B pastes", Shape::Star},
                       Case{"chain: A, H, B, C in a row; C pastes", Shape::Chain},
                       Case{"square: H-A, A-B, B-C, C-H; C pastes, two ways from A", Shape::Square},
                       Case{"H, A and B linked to each other, C behind B; C pastes", Shape::MeshWithOneBehind}}) {
    SCOPED_TRACE(c.name);
    HubStar star;
    Desk* on = &star.c;
    switch (c.shape) {
      case Shape::Star:
        ASSERT_NO_FATAL_FAILURE(star.start());
        on = &star.b;
        break;
      case Shape::Chain:
        ASSERT_NO_FATAL_FAILURE(star.start({{&star.a, &star.h}, {&star.h, &star.b}, {&star.b, &star.c}}));
        break;
      case Shape::Square:
        ASSERT_NO_FATAL_FAILURE(
            star.start({{&star.h, &star.a}, {&star.a, &star.b}, {&star.b, &star.c}, {&star.c, &star.h}}));
        break;
      case Shape::MeshWithOneBehind:
        ASSERT_NO_FATAL_FAILURE(
            star.start({{&star.h, &star.a}, {&star.h, &star.b}, {&star.a, &star.b}, {&star.b, &star.c}}));
        break;
    }
    const auto folder = star.copy_folder(star.a, "shoot", 16 * kMiB);
    auto paste = star.start_paste(*on, "pasted", kCeiling);
    EXPECT_TRUE(HubStar::finish(paste, folder)) << on->log() << star.h.log() << star.b.log();
  }
}

}  // namespace
}  // namespace pondrel::e2e
