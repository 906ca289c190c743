#include <gtest/gtest.h>

#include <string>

#include "peer_link/newest_moves.hpp"
#include "peer_link/routed_relay.hpp"
#include "wire/codec.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;

// Envelope numbers of A, started at a Unix time in ms, as it hands them out.
constexpr std::uint64_t kFirstOfA = std::uint64_t{1'790'000'000'000} * 65536 + 1;

wire::Routed from_a(std::uint64_t seq, const wire::Message& inner, std::string target = "dev-c") {
  return wire::Routed{"dev-a", seq, std::nullopt, 16, std::move(target), wire::encode_message(inner)};
}

// C took A's move #10; then one more envelope of A's comes.
TEST(NewestMoves, ALateCopyOfAnOlderMoveLeavesThePointerWhereANewerOnePutIt) {
  using Drop = RoutedHandling::Drop;
  const auto t0 = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    wire::Routed env;
    NewestMoves::Instant at;
    Drop drop;
  };
  const Case cases[] = {
      {"the next move", from_a(kFirstOfA + 11, wire::MouseMove{20, 500}), t0 + 1ms, Drop::None},
      {"an older move whose copy came late", from_a(kFirstOfA + 5, wire::MouseMove{16, 500}), t0 + 6s, Drop::OlderMove},
      {"an older press", from_a(kFirstOfA + 5, wire::KeyPress{4}), t0 + 6s, Drop::None},
      {"an older move for another machine", from_a(kFirstOfA + 5, wire::MouseMove{16, 500}, "dev-d"), t0 + 6s,
       Drop::None},
      {"a move of A restarted with its clock set back a second",
       from_a(kFirstOfA - 1000 * 65536, wire::MouseMove{16, 500}), t0 + 6s, Drop::None},
      {"an older move after no way holds one", from_a(kFirstOfA + 5, wire::MouseMove{16, 500}),
       t0 + kOlderMoveWindow + 1s, Drop::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedSeen seen;
    NewestMoves moves;
    ASSERT_TRUE(handle_routed(from_a(kFirstOfA + 10, wire::MouseMove{20, 500}), "dev-c", seen, t0, &moves).deliver);
    const auto h = handle_routed(c.env, "dev-c", seen, c.at, &moves);
    EXPECT_EQ(h.drop, c.drop);
    EXPECT_EQ(h.deliver, c.drop == Drop::None && c.env.target_device_id == "dev-c");
  }
}

// A peer that makes up a number just ahead of an origin's own holds the
// origin's moves back for the window at most, and endless made-up origins
// cost a fixed amount.
TEST(NewestMoves, MadeUpNumbersAndOriginsHoldBackLittleAndCostABoundedAmount) {
  const auto t0 = std::chrono::steady_clock::now();
  NewestMoves moves;
  EXPECT_TRUE(moves.take("dev-a", kFirstOfA + 1000, t0)) << "made up";
  EXPECT_FALSE(moves.take("dev-a", kFirstOfA + 1, t0 + 1s));
  EXPECT_TRUE(moves.take("dev-a", kFirstOfA + 2, t0 + kOlderMoveWindow + 1ms));
  EXPECT_TRUE(moves.take("dev-a", kFirstOfA + 3, t0 + kOlderMoveWindow + 2ms)) << "and the origin's own go on";

  for (std::size_t k = 0; k < 2 * kMaxMoveOrigins; ++k) moves.take("made-up-" + std::to_string(k), 7, t0);
  EXPECT_EQ(moves.origins(), kMaxMoveOrigins);
  EXPECT_FALSE(moves.take("made-up-" + std::to_string(2 * kMaxMoveOrigins - 1), 6, t0)) << "the latest kept";
  EXPECT_TRUE(moves.take("dev-a", kFirstOfA + 1, t0)) << "the quietest gave way";
}

}  // namespace
}  // namespace pondrel::peer_link
