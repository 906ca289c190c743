#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "peer_link/routed_relay.hpp"
#include "peer_link/routed_seen.hpp"
#include "wire/codec.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using Instant = RoutedSeen::Instant;

// Envelope numbers as a core started at Unix time `ms` hands them out.
constexpr std::uint64_t first_seq_at(std::uint64_t ms) { return ms * 65536 + 1; }
constexpr std::uint64_t kFirstOfC = first_seq_at(1'790'000'000'000);

// A table of 100 that has seen C's envelopes kFirstOfC .. kFirstOfC+199 (every way) and
// then forgot them, pushed out by another origin's.
struct ForgottenOfC {
  RoutedSeen seen{100};
  Instant t0 = std::chrono::steady_clock::now();
  ForgottenOfC() {
    for (std::uint64_t s = kFirstOfC; s < kFirstOfC + 200; ++s) EXPECT_TRUE(seen.first_sight("dev-c", s, t0));
    for (std::uint64_t s = 0; s < 300; ++s) seen.first_sight("dev-x", s, t0);
  }
};

TEST(RoutedSeen, ALateCopyIsKnownHoweverLateItComes) {
  ForgottenOfC f;
  EXPECT_EQ(f.seen.size(), 100u);
  struct Case {
    const char* name;
    std::uint64_t seq;
    Instant at;
  };
  for (const Case c : {Case{"pushed out by others", kFirstOfC + 5, f.t0 + 1s}, Case{"the last one pushed out", kFirstOfC + 199, f.t0 + 1s},
                       Case{"and two minutes on", kFirstOfC + 100, f.t0 + 10min}}) {
    EXPECT_FALSE(f.seen.first_sight("dev-c", c.seq, c.at)) << c.name;
  }
  // Aged out of the table without anything pushing it.
  RoutedSeen aged;
  EXPECT_TRUE(aged.first_sight("dev-b", 7, f.t0));
  EXPECT_FALSE(aged.first_sight("dev-b", 7, f.t0 + 119s));
  EXPECT_FALSE(aged.first_sight("dev-b", 7, f.t0 + 121s));
  EXPECT_TRUE(aged.first_sight("dev-b", 8, f.t0 + 122s)) << "the next one is new";
}

TEST(RoutedSeen, WhatComesAfterwardsOrFromAnotherRunOfTheOriginIsHeardAtOnce) {
  ForgottenOfC f;
  const auto later = f.t0 + 2s;
  struct Case {
    const char* name;
    std::uint64_t seq;
  };
  for (const Case c : {Case{"the origin's next", kFirstOfC + 200}, Case{"one it sent elsewhere before", kFirstOfC - 1},
                       Case{"restarted a second later", kFirstOfC + 1000 * 65536},
                       Case{"restarted with its clock set back an hour", kFirstOfC - std::uint64_t{3600'000} * 65536},
                       Case{"restarted with its clock set back a millisecond", kFirstOfC - 65536}}) {
    EXPECT_TRUE(f.seen.first_sight("dev-c", c.seq, later)) << c.name;
  }
}

// A piece of a stream for one machine took one way: its first copy may come
// after the table forgot its neighbours, and is taken then.
TEST(RoutedSeen, AStreamPieceThatComesFirstAfterItsNeighboursWereForgottenIsTaken) {
  RoutedSeen seen(100);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t s = kFirstOfC; s < kFirstOfC + 200; s += 2) seen.first_sight("dev-c", s, t0);
  for (std::uint64_t s = 0; s < 300; ++s) seen.first_sight("dev-x", s, t0);
  EXPECT_TRUE(seen.first_sight("dev-c", kFirstOfC + 51, t0, Copies::OneWay));
  EXPECT_FALSE(seen.first_sight("dev-c", kFirstOfC + 51, t0, Copies::OneWay)) << "and once";

  // Told by what the envelope carries, where it is read.
  const auto env = [](std::uint64_t seq, const wire::Message& inner) {
    return wire::Routed{"dev-c", seq, std::nullopt, 16, std::string("dev-a"), wire::encode_message(inner)};
  };
  const auto piece = handle_routed(env(kFirstOfC + 53, wire::ClipTextChunk{1, 4, std::vector<std::uint8_t>(64, 'x')}), "dev-a",
                                   seen, t0);
  EXPECT_EQ(piece.drop, RoutedHandling::Drop::None);
  EXPECT_TRUE(piece.deliver);
  const auto release = handle_routed(env(kFirstOfC + 55, wire::KeyRelease{4}), "dev-a", seen, t0);
  EXPECT_EQ(release.drop, RoutedHandling::Drop::Duplicate);
}

// A stream's pieces have a budget of their own: however many pass, the
// every-way envelopes stay, and a copy between two of them that comes after
// the stream is taken. Only as many newer every-way envelopes push those
// out, and then the numbers around it stand for it.
TEST(RoutedSeen, AStreamsPiecesPushNoEnvelopeWhoseCopiesTakeEveryWayOut) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::uint64_t kFirstOfY = kFirstOfC + 1000 * 65536;
  struct Case {
    const char* name;
    std::uint64_t pieces;     // one-way, of another origin, after C's #0 and #2
    std::uint64_t every_way;  // of another origin, after those
    bool late_one_taken;      // C's #1
  };
  for (const Case c : {Case{"a stream far longer than the table", 4200, 0, true},
                       Case{"and then a table's worth less one", 4200, 98, true},
                       Case{"a table's worth of every-way envelopes", 0, 100, false}}) {
    RoutedSeen seen(100);
    EXPECT_TRUE(seen.first_sight("dev-c", kFirstOfC, t0));
    EXPECT_TRUE(seen.first_sight("dev-c", kFirstOfC + 2, t0));
    for (std::uint64_t s = 0; s < c.pieces; ++s) EXPECT_TRUE(seen.first_sight("dev-y", kFirstOfY + s, t0, Copies::OneWay));
    for (std::uint64_t s = 0; s < c.every_way; ++s) EXPECT_TRUE(seen.first_sight("dev-x", s, t0));
    EXPECT_EQ(seen.size(), std::min<std::uint64_t>(c.pieces, 100) + std::min<std::uint64_t>(c.every_way + 2, 100))
        << c.name << ": each kind keeps its own";
    EXPECT_EQ(seen.first_sight("dev-c", kFirstOfC + 1, t0 + 1s), c.late_one_taken) << c.name;
    EXPECT_FALSE(seen.first_sight("dev-c", kFirstOfC + 2, t0 + 1s)) << c.name << ": a copy of one it saw";
  }
}

// Numbers a peer makes up far from the origin's own (envelopes it forges in
// the origin's name) hide none of the origin's, however many it sends.
TEST(RoutedSeen, NumbersMadeUpFarFromAnOriginsOwnHideNoneOfIt) {
  RoutedSeen seen(100);
  const auto t0 = std::chrono::steady_clock::now();
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  for (std::uint64_t s = kFirstOfC; s < kFirstOfC + 50; ++s) seen.first_sight("dev-c", s, t0);
  for (std::uint64_t k = 0; k < 20; ++k) {
    seen.first_sight("dev-c", kTop - k, t0);
    seen.first_sight("dev-c", kFirstOfC + (k + 1) * (kRunGap * 4), t0);
    seen.first_sight("dev-c", std::uint64_t{1} << 63 | k, t0);
  }
  for (std::uint64_t s = 0; s < 300; ++s) seen.first_sight("dev-x", s, t0);
  for (std::uint64_t s = kFirstOfC + 50; s < kFirstOfC + 100; ++s) EXPECT_TRUE(seen.first_sight("dev-c", s, t0)) << s - kFirstOfC;
}

TEST(RoutedSeen, StaysBoundedInEntriesRunsAndOrigins) {
  RoutedSeen seen(100);
  const auto t0 = std::chrono::steady_clock::now();
  for (std::uint64_t s = 0; s < 10000; ++s) seen.first_sight("dev-x", s * kRunGap * 2, t0);
  EXPECT_EQ(seen.size(), 100u);

  ForgottenRuns runs;
  for (std::uint64_t k = 0; k < 100; ++k) runs.forget("dev-c", k * kRunGap * 2);
  EXPECT_EQ(runs.runs_of("dev-c"), kMaxRunsPerOrigin);
  EXPECT_TRUE(runs.covers("dev-c", 99 * kRunGap * 2)) << "the run extended last stays";
  EXPECT_FALSE(runs.covers("dev-c", 0)) << "the one extended longest ago went";
  for (int o = 0; o < 1000; ++o) runs.forget("made-up-" + std::to_string(o), 1);
  EXPECT_EQ(runs.origins(), kMaxForgottenOrigins);
  EXPECT_FALSE(runs.covers("dev-c", 99 * kRunGap * 2)) << "the quietest origin went";
}

TEST(ForgottenRuns, ANumberBetweenTwoRunsJoinsThem) {
  ForgottenRuns runs;
  runs.forget("dev-c", 1000);
  runs.forget("dev-c", 1000 + 2 * kRunGap);
  EXPECT_EQ(runs.runs_of("dev-c"), 2u);
  EXPECT_FALSE(runs.covers("dev-c", 1000 + kRunGap));
  runs.forget("dev-c", 1000 + kRunGap);
  EXPECT_EQ(runs.runs_of("dev-c"), 1u);
  EXPECT_TRUE(runs.covers("dev-c", 1001));
  EXPECT_FALSE(runs.covers("dev-c", 999));
  EXPECT_FALSE(runs.covers("dev-c", 1001 + 2 * kRunGap));
}

}  // namespace
}  // namespace pondrel::peer_link
