// Desks agree on one arrangement of their screens, so that the way from a
// desk to its neighbour is the way back: two, three or four desks freshly
// linked in any shape before anyone placed a screen, a star of four the user
// placed, a chain whose user drops one screen beside the local one or asks
// for a spot off the layout plane, and three desks after two users placed
// screens on two desks at the same moment.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/clock.hpp"
#include "e2e/layout_agreement.hpp"

namespace pondrel::e2e {
namespace {

struct LinkShape {
  const char* name;
  int desks;
  std::vector<std::pair<int, int>> links;  // who dials whom, in order (0 is A)
};

struct Desks {
  std::vector<std::unique_ptr<Desk>> owned;
  std::vector<Desk*> all;
  explicit Desks(int n) {
    for (int i = 0; i < n; ++i) all.push_back(owned.emplace_back(std::make_unique<Desk>()).get());
  }
  std::string name(const Desk* d) const {
    return std::string(1, static_cast<char>('A' + (std::ranges::find(all, d) - all.begin())));
  }
  std::string views() const {
    std::string v;
    desks_agree(all, &v);
    return v;
  }
  // Each desk's layout as its status shows it, online and on included.
  std::string layouts() const {
    std::string out;
    for (const Desk* desk : all) out += name(desk) + " (" + desk->device_id + "):\n" + desk->layout_text();
    return out;
  }
};

// Every desk comes up on every desk, every shared edge leads to the desk
// beyond it and back, and no desk is left without one.
void expect_every_edge_there_and_back(const Desks& d) {
  // The places agree sooner than that: a desk hears that a desk it is not
  // linked to is up only from that desk's own sharing state, every few
  // seconds. Meanwhile the pointer rightly passes over a screen that is not
  // up, to the nearest one beyond it or nowhere.
  ASSERT_TRUE(wait_until([&] { return every_screen_up(d.all) && desks_agree(d.all); })) << d.views() << d.layouts();
  const auto edges = edges_of(d.all);
  for (Desk* desk : d.all)
    EXPECT_TRUE(std::ranges::any_of(edges, [&](const Edge& e) { return e.from == desk; }))
        << d.name(desk) << " touches no other desk\n" << d.views();
  const auto walked = walk_every_edge(d.all);
  EXPECT_EQ(walked.size(), edges.size());
  for (const Walked& w : walked)
    EXPECT_EQ(w.reached, d.name(w.edge.to)) << "from " << d.name(w.edge.from) << " " << side_name(w.edge.side)
                                            << " at " << w.edge.along << "\n"
                                            << d.views() << d.layouts() << w.edge.from->log();
}

class FreshDesks : public ::testing::TestWithParam<LinkShape> {};

// Each desk's first placement of its peers is its own guess; the desks must
// still end on one arrangement without a user touching it, whoever linked
// first, and every shared edge must lead to the desk beyond it and back.
TEST_P(FreshDesks, AgreeOnOneArrangementAndEachEdgeLeadsThereAndBack) {
  Desks d(GetParam().desks);
  for (Desk* desk : d.all) ASSERT_NO_FATAL_FAILURE(desk->start());
  for (auto [from, to] : GetParam().links) d.all[from]->dial(*d.all[to]);
  for (auto [from, to] : GetParam().links) {
    ASSERT_TRUE(d.all[from]->sees_online(d.all[to]->device_id)) << d.all[from]->log();
    ASSERT_TRUE(d.all[to]->sees_online(d.all[from]->device_id)) << d.all[to]->log();
  }
  // A desk that hears of another only through a third needs a few seconds
  // more on a busy machine.
  std::string logs;
  for (Desk* desk : d.all) logs += desk->log();
  ASSERT_TRUE(wait_for_agreement(d.all, 2 * kDeadline)) << d.views() << logs;
  expect_every_edge_there_and_back(d);
  EXPECT_TRUE(stop_all({d.all.begin(), d.all.end()}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FreshDesks,
                         ::testing::Values(LinkShape{"TwoDesks", 2, {{1, 0}}},
                                           LinkShape{"Chain", 3, {{0, 1}, {2, 1}}},
                                           LinkShape{"Star", 3, {{0, 1}, {0, 2}}},
                                           LinkShape{"Mesh", 3, {{0, 1}, {1, 2}, {0, 2}}},
                                           LinkShape{"MeshLinkedTheOtherWay", 3, {{2, 0}, {2, 1}, {1, 0}}},
                                           LinkShape{"StarOfFour", 4, {{0, 1}, {0, 2}, {0, 3}}},
                                           LinkShape{"MeshWithAFourthBehindOne", 4, {{0, 1}, {1, 2}, {2, 0}, {3, 2}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The user on A places B right of A, C below and D left of it: every desk
// takes it, and every edge leads there and back.
TEST(PlacedDesks, AStarOfFourLeadsFromEachDeskToItsNeighbourAndBack) {
  Desks d(4);
  for (Desk* desk : d.all) ASSERT_NO_FATAL_FAILURE(desk->start());
  Desk& a = *d.all[0];
  for (int i = 1; i < 4; ++i) a.dial(*d.all[i]);
  for (int i = 1; i < 4; ++i) ASSERT_TRUE(a.sees_online(d.all[i]->device_id)) << a.log();
  const std::vector<Placed> star{{d.all[1], 1920, 0}, {d.all[2], 0, 1080}, {d.all[3], -1920, 0}};
  auto edit = placement(a, star);
  ASSERT_TRUE(edit);
  a.send(*edit);
  ASSERT_TRUE(wait_until([&] { return shows_placed(a, star); })) << a.layout_text();
  ASSERT_TRUE(wait_for_agreement(d.all, 2 * kDeadline)) << d.views();
  EXPECT_TRUE(shows_placed(a, star)) << d.views();
  expect_every_edge_there_and_back(d);
  EXPECT_TRUE(stop_all({d.all.begin(), d.all.end()}));
}

// A - B - C in a chain, C above B above A. The user on A drops B on a free
// spot right of A, with pondrel-sim's place, which drops a screen as the
// layout editor does: B stays where it was dropped, on every desk, and C,
// left hanging above nothing, comes down onto A. Dropped without the
// editor's settle, C hung loose, and the core's compaction placed every
// peer again, B included.
TEST(PlacedDesks, AScreenDroppedRightOfTheLocalOneStaysThereOnEveryDesk) {
  Desk a, b, c;
  const std::vector<Desk*> desks{&a, &b, &c};
  ASSERT_NO_FATAL_FAILURE(start_chain(a, b, c));
  const std::vector<Placed> stacked{{&b, 0, -1080}, {&c, 0, -2160}};
  auto edit = placement(a, stacked);
  ASSERT_TRUE(edit);
  a.send(*edit);
  ASSERT_TRUE(wait_until([&] { return shows_placed(a, stacked); })) << a.layout_text();
  std::string views;
  ASSERT_TRUE(wait_for_agreement(desks, 2 * kDeadline)) << (desks_agree(desks, &views), views);
  ASSERT_TRUE(shows_placed(a, stacked)) << (desks_agree(desks, &views), views);

  const RunResult placed = a.m.sim({"gui", "layout", "place", b.device_id, "1920", "0"});
  ASSERT_EQ(placed.status.code, 0) << placed.stderr_text;
  ASSERT_TRUE(wait_until([&] { return !shows_placed(a, stacked); })) << a.layout_text();
  ASSERT_TRUE(wait_for_agreement(desks, 2 * kDeadline)) << (desks_agree(desks, &views), views);
  const Picture dropped{{a.device_id, {0, 0, 1920, 1080}},
                        {b.device_id, {1920, 0, 1920, 1080}},
                        {c.device_id, {0, -1080, 1920, 1080}}};
  desks_agree(desks, &views);
  for (const Desk* d : desks) EXPECT_TRUE(picture_of(*d, desks) == dropped) << views;
  EXPECT_TRUE(stop_all({&a, &b, &c}));
}

// A desk's screens as `gui status` shows them: where each stands and how
// large it is (whether it is up yet comes and goes with its sharing state).
std::string screens_shown(Desk& desk) {
  const RunResult status = desk.m.sim({"gui", "status"});
  std::string screens;
  std::istringstream lines(status.stdout_text);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("screen ")) screens += line.substr(0, line.find(" online=")) + "\n";
  return screens;
}

// A - B - C in a chain. The user on A asks pondrel-sim's place for a spot
// where A's screen would run off the layout plane: refused, with the reason,
// and nothing reaches A's core, whose layout stays as it was. Taken, the
// spot left A's screen hanging past the plane's end, B was settled onto the
// same spot, and the core's overlap test, whose sums wrapped round, kept it.
TEST(PlacedDesks, ASpotWhereTheLocalScreenRunsOffThePlaneIsRefusedAndTheLayoutStays) {
  Desk a, b, c;
  const std::vector<Desk*> desks{&a, &b, &c};
  ASSERT_NO_FATAL_FAILURE(start_chain(a, b, c));
  std::string views;
  ASSERT_TRUE(wait_for_agreement(desks, 2 * kDeadline)) << (desks_agree(desks, &views), views);
  const std::string before = screens_shown(a);
  ASSERT_NE(before.find("screen local "), std::string::npos) << before;
  const std::string applied = "[core:ipc] applying GUI screen layout";
  const std::size_t layouts_applied = a.count(applied);

  const RunResult refused = a.m.sim({"gui", "layout", "place", "local", "2147483547", "0"});
  EXPECT_EQ(refused.status.code, 1);
  EXPECT_NE(refused.stderr_text.find("a 1920x1080 screen at (2147483547, 0) would run off the layout plane"),
            std::string::npos)
      << refused.stderr_text;

  // The core takes command files in the order they were written. Once a
  // status shows that it took a switch sent after the place, it would have
  // taken whatever the place had handed it.
  const std::string switched = "[core:ipc] sharing state requested: enabled=true";
  const std::size_t switches = a.count(switched);
  ASSERT_EQ(a.m.sim({"gui", "sharing", "on"}).status.code, 0);
  ASSERT_TRUE(wait_until([&] { return a.count(switched) > switches; })) << a.log();
  const std::uint64_t taken_by = unix_time_ms(system_clock());
  ASSERT_TRUE(wait_until([&] {
    const auto status = a.status();
    return status && status->updated_at_ms > taken_by;
  }));
  EXPECT_EQ(screens_shown(a), before);
  EXPECT_EQ(a.count(applied), layouts_applied) << a.log();
  EXPECT_TRUE(stop_all({&a, &b, &c}));
}

// A | B | C in a row; then, while neither edit can reach the other desk yet,
// the user on A places B below A and C beside it, and the user on C places
// A above C. Each desk gets both edits, in different orders, and all must
// keep the same one.
TEST(EditsMadeAtOnce, OnTwoDesksEndAsOneLayoutOnEveryDesk) {
  Desk a, b, c;
  const std::vector<Desk*> desks{&a, &b, &c};
  ASSERT_NO_FATAL_FAILURE(start_chain(a, b, c));
  ASSERT_TRUE(c.sees_online(a.device_id, 2 * kDeadline)) << c.layout_text() << c.log();
  arrange(a, {{&b, 1920}, {&c, 3840}});
  std::string views;
  ASSERT_TRUE(wait_for_agreement(desks)) << (desks_agree(desks, &views), views);

  // A and C reach each other only through B: held, B lets neither edit
  // through until both are made.
  const std::vector<Placed> on_a{{&b, 0, 1080}, {&c, 1920, 1080}};
  const std::vector<Placed> on_c{{&a, 0, -1080}, {&b, -1920, 0}};
  auto edit_a = placement(a, on_a);
  auto edit_c = placement(c, on_c);
  ASSERT_TRUE(edit_a && edit_c);
  ASSERT_TRUE(b.p.stop());
  a.send(*edit_a);
  c.send(*edit_c);
  const bool both_made = wait_until([&] { return shows_placed(a, on_a) && shows_placed(c, on_c); });
  ASSERT_TRUE(b.p.send_signal(SIGCONT));
  ASSERT_TRUE(both_made) << a.layout_text() << c.layout_text();

  ASSERT_TRUE(wait_for_agreement(desks)) << (desks_agree(desks, &views), views) << a.log() << c.log();
  // What they agree on is one of the two edits, whole.
  const auto agreed = picture_of(a, desks);
  ASSERT_TRUE(agreed);
  const Picture as_a{{a.device_id, {0, 0, 1920, 1080}}, {b.device_id, {0, 1080, 1920, 1080}},
                     {c.device_id, {1920, 1080, 1920, 1080}}};
  const Picture as_c{{a.device_id, {0, 0, 1920, 1080}}, {b.device_id, {-1920, 1080, 1920, 1080}},
                     {c.device_id, {0, 1080, 1920, 1080}}};
  EXPECT_TRUE(*agreed == as_a || *agreed == as_c) << (desks_agree(desks, &views), views);
  EXPECT_TRUE(stop_all({&a, &b, &c}));
}

}  // namespace
}  // namespace pondrel::e2e
