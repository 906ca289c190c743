// Which far machines a core still reaches through its links: the machines'
// own envelopes say so, a layout that repeats another's does not, and a
// word that may come back through this core counts for nothing once the
// machine's shortest way has gone.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "peer_link/reach.hpp"
#include "wire/routed.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;

struct Step {
  enum Kind {
    Heard,      // an envelope of `machine`, seq and relays, over `link`
    Listed,     // `link`'s own layout lists these machines online
    SaidOnline, // `machine`'s own sharing state
    LinkEnded,  // `link` ends
    Wait,       // seconds pass
  } kind;
  std::string link;
  std::string machine;
  std::uint64_t seq = 0;
  unsigned relays = 0;
  std::set<std::string> online = {};
  bool said = false;
  int seconds = 0;
};

Step heard(std::string link, std::string machine, std::uint64_t seq, unsigned relays) {
  return {Step::Heard, std::move(link), std::move(machine), seq, relays};
}
Step listed(std::string link, std::set<std::string> online) {
  return {Step::Listed, std::move(link), "", 0, 0, std::move(online)};
}
Step said(std::string machine, bool online) { return {Step::SaidOnline, "", std::move(machine), 0, 0, {}, online}; }
Step ended(std::string link) { return {Step::LinkEnded, std::move(link), ""}; }
Step wait(int seconds) { return {Step::Wait, "", "", 0, 0, {}, false, seconds}; }

TEST(Reach, AFarMachineIsReachedWhileItsOwnEnvelopesComeTheShortestWay) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool reached;
    std::vector<std::string> out_of_reach;  // reported by the steps, in order
  };
  const Case cases[] = {
      {"linked to a linked peer", {heard("q", "m", 1, 1)}, true, {}},
      {"that peer's own layout no longer lists it", {heard("q", "m", 1, 1), listed("q", {})}, false, {"m"}},
      {"still listed online", {heard("q", "m", 1, 1), listed("q", {"m", "x"})}, true, {}},
      {"three linked peers: the one that heard it from another lets go with it",
       {heard("q", "m", 1, 1), heard("p", "m", 1, 2), listed("q", {})}, false, {"m"}},
      {"... also when the longer way brought the envelope first",
       {heard("p", "m", 1, 2), heard("q", "m", 1, 1), listed("q", {})}, false, {"m"}},
      {"a chain: the only way counts however long", {heard("b", "d", 1, 2)}, true, {}},
      {"... until the middle core's layout lets go", {heard("b", "d", 1, 2), listed("b", {"c"})}, false, {"d"}},
      {"a longer way counts again once it brings the newest envelope first",
       {heard("q", "m", 1, 1), heard("p", "m", 1, 2), ended("q"), heard("p", "m", 2, 2)}, true, {"m"}},
      {"the link it came over ends", {heard("q", "m", 1, 1), ended("q")}, false, {"m"}},
      {"another link still linked to it", {heard("q", "m", 1, 1), heard("p", "m", 1, 1), ended("q")}, true, {}},
      {"its envelopes stopped for longer than three rounds", {heard("q", "m", 1, 1), wait(17)}, false, {}},
      {"... but not for two", {heard("q", "m", 1, 1), wait(12)}, true, {}},
      {"it said it is offline: a layout listing it offline tells nothing of its links",
       {heard("q", "m", 1, 1), said("m", false), listed("q", {})}, true, {}},
      {"it said it is online again", {heard("q", "m", 1, 1), said("m", false), said("m", true), listed("q", {})},
       false, {"m"}},
      {"a restarted machine that counts from lower after a silence",
       {heard("p", "m", 900, 2), wait(17), heard("p", "m", 5, 2)}, true, {}},
      {"an envelope heard again after its way ended", {heard("q", "m", 1, 1), ended("q"), heard("q", "m", 2, 1)},
       true, {"m"}},
      {"never heard of", {listed("q", {"m"})}, false, {}},
      {"its own link here ended and nothing of it came since",
       {heard("q", "m", 1, 1), ended("m"), wait(7)}, false, {}},
      {"... but something did", {heard("q", "m", 1, 1), ended("m"), wait(1), heard("q", "m", 2, 1), wait(7)}, true, {}},
      {"... not for long enough yet", {heard("q", "m", 1, 1), ended("m"), wait(5)}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    Reach reach(clock);
    std::vector<std::string> reported;
    auto report = [&](const std::vector<OutOfReach>& out) {
      for (const auto& o : out) reported.push_back(o.device_id);
    };
    for (const auto& s : c.steps) switch (s.kind) {
        case Step::Heard: reach.heard(s.link, s.machine, std::nullopt, s.seq, s.relays); break;
        case Step::Listed: report(reach.listed(s.link, s.online)); break;
        case Step::SaidOnline: reach.said_online(s.machine, s.said); break;
        case Step::LinkEnded: report(reach.link_ended(s.link)); break;
        case Step::Wait: clock.advance(std::chrono::seconds(s.seconds)); break;
      }
    EXPECT_EQ(reach.reaches(c.steps.front().machine), c.reached);
    EXPECT_EQ(reported, c.out_of_reach);
  }
}

// A peer names made-up origins at will: each link speaks for a bounded
// number, and nothing of them stays once it ends.
TEST(Reach, APeerSpeaksForABoundedNumberOfMachinesAndNoneOnceItLeaves) {
  ManualClock clock;
  Reach reach(clock, ReachBounds{8, 16s});
  for (std::uint64_t i = 0; i < 100; ++i) reach.heard("p", "made-up-" + std::to_string(i), std::nullopt, i + 1, 0);
  EXPECT_EQ(reach.words_of("p"), 8u);
  EXPECT_TRUE(reach.reaches("made-up-0"));
  EXPECT_FALSE(reach.reaches("made-up-50"));
  reach.heard("b", "made-up-0", std::nullopt, 1, 3);
  EXPECT_EQ(reach.link_ended("p").size(), 8u);
  // b's longer way brought no newer envelope than p's: it may come back here.
  EXPECT_FALSE(reach.reaches("made-up-0"));
  EXPECT_TRUE(reach.link_ended("b").empty());
  EXPECT_EQ(reach.words_of("p") + reach.words_of("b"), 0u);
}

// What nobody says: a machine whose envelopes stopped coming is reported
// once, when it falls out of reach.
TEST(Reach, AMachineThatFellSilentIsReportedOnce) {
  ManualClock clock;
  Reach reach(clock);
  reach.heard("q", "m", std::nullopt, 1, 1);
  reach.heard("q", "n", std::nullopt, 1, 1);
  EXPECT_TRUE(reach.fallen_silent().empty());
  clock.advance(10s);
  reach.heard("q", "n", std::nullopt, 2, 1);
  EXPECT_TRUE(reach.fallen_silent().empty());
  clock.advance(7s);
  EXPECT_EQ(reach.fallen_silent(), std::vector<std::string>{"m"});
  EXPECT_TRUE(reach.fallen_silent().empty());
  EXPECT_TRUE(reach.reaches("n"));
}

// The core looks once a tick, and a look between changes costs nothing:
// each machine must still be reported at the first look at which no link
// reaches it, the instant its last word stops counting or a layout or link
// end takes it.
TEST(Reach, LooksOnceATickReportAMachineAtTheFirstLookItIsOutOfReach) {
  struct At {
    int ms;
    Step step;
  };
  struct Case {
    const char* name;
    std::vector<At> steps;
    std::vector<std::pair<int, std::string>> reported;  // at the look of that ms
  };
  const Case cases[] = {
      // A word counts for 16 s after it was heard, and not a nanosecond
      // longer.
      {"silent for longer than three rounds", {{0, heard("q", "m", 1, 1)}}, {{16100, "m"}}},
      {"heard again meanwhile", {{0, heard("q", "m", 1, 1)}, {10000, heard("q", "m", 2, 1)}}, {{26100, "m"}}},
      {"first heard after looks that found no machine", {{1000, heard("q", "n", 1, 1)}}, {{17100, "n"}}},
      {"a second machine heard before the first falls silent",
       {{0, heard("q", "m", 1, 1)}, {5050, heard("p", "n", 1, 1)}},
       {{16100, "m"}, {21100, "n"}}},
      {"the later of two words counts", {{0, heard("q", "m", 1, 1)}, {3000, heard("p", "m", 1, 1)}}, {{19100, "m"}}},
      // Its own link here ended: 6 s later, words heard before then count
      // no more.
      {"its own link here ended", {{0, heard("q", "m", 1, 1)}, {2000, ended("m")}}, {{8000, "m"}}},
      {"a layout let go of it", {{0, heard("q", "m", 1, 1)}, {3050, listed("q", {})}}, {{3100, "m"}}},
      {"the link it came over ended", {{0, heard("q", "m", 1, 1)}, {4050, ended("q")}}, {{4100, "m"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    Reach reach(clock);
    std::vector<std::pair<int, std::string>> reported;
    auto next = c.steps.begin();
    for (int ms = 0; ms <= 30000; ms += 50) {
      for (; next != c.steps.end() && next->ms == ms; ++next) switch (next->step.kind) {
          case Step::Heard: reach.heard(next->step.link, next->step.machine, std::nullopt, next->step.seq,
                                        next->step.relays); break;
          case Step::Listed: (void)reach.listed(next->step.link, next->step.online); break;
          case Step::LinkEnded: (void)reach.link_ended(next->step.link); break;
          default: FAIL() << "not a step of this test";
        }
      if (ms % 100 == 0)
        for (auto& machine : reach.fallen_silent()) reported.emplace_back(ms, std::move(machine));
      clock.advance(50ms);
    }
    EXPECT_EQ(reported, c.reported);
  }
}

wire::Routed envelope(std::string origin, std::uint8_t ttl, std::uint64_t seq = 7) {
  wire::Routed env;
  env.origin_device_id = std::move(origin);
  env.origin_seq = seq;
  env.origin_addr = SocketAddr::v4(127, 0, 0, 9, 19877);
  env.ttl = ttl;
  return env;
}

wire::ScreenLayout layout_listing(const std::string& machine, bool online) {
  wire::LayoutScreen own;
  own.id.value = wire::LayoutScreenId::Local{};
  own.online = true;
  wire::LayoutScreen far;
  far.id.value = wire::LayoutScreenId::Peer{machine, SocketAddr::v4(127, 0, 0, 9, 19877)};
  far.online = online;
  return wire::ScreenLayout{1, 1, {own, far}, {}, {}};
}

// What a link's reader notes of what it reads.
TEST(Reach, ALinkNotesEnvelopesByTheirRelaysAndALinkedPeersOwnLayout) {
  ManualClock clock;
  Reach reach(clock);
  note_envelope(reach, "q", "me", envelope("me", 15), 64);                 // this core's own
  note_envelope(reach, "q", "me", envelope("q", 16), 64);                  // the link's own
  note_envelope(reach, "q", "me", envelope(std::string(65, 'x'), 15), 64);  // no device id of ours
  EXPECT_EQ(reach.words_of("q"), 0u);

  note_envelope(reach, "q", "me", envelope("m", wire::kRoutedTtl - 1), 64);
  note_envelope(reach, "p", "me", envelope("m", wire::kRoutedTtl - 2), 64);
  EXPECT_TRUE(reach.reaches("m"));
  // A layout of a machine that is no link here takes back nothing.
  EXPECT_TRUE(note_delivered(reach, "r", layout_listing("m", false)).empty());
  EXPECT_TRUE(reach.reaches("m"));
  const auto lost = note_delivered(reach, "q", layout_listing("m", false));
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].device_id, "m");
  EXPECT_EQ(lost[0].addr, SocketAddr::v4(127, 0, 0, 9, 19877));
  EXPECT_FALSE(reach.reaches("m"));
}

}  // namespace
}  // namespace pondrel::peer_link
