// Where the screens stand, as a received layout and this machine's copy hold
// them, when this machine's copy departs from what its stamp stands for, and
// the stamp of a proposal. Last, desks that each place their peers their own
// way and hear each other's layouts in any order: they end on one.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/start_layout.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

const std::string kLocalKey = "device:dev-local";

ScreenLayout here_with(ScreenNodes others) {
  ScreenLayout layout{100, device_id_hash("dev-local"), {local_at(100, 50)}, {}, {}};
  for (auto& n : others) layout.screens.push_back(std::move(n));
  return layout;
}

wire::LayoutScreen us_at(std::int32_t x, std::int32_t y, std::uint32_t w = 1920) {
  return wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", x, y, w);
}
wire::LayoutScreen own_at(std::uint8_t last, std::int32_t x, std::int32_t y) {
  return wire_screen(wire_local(), "dev-" + std::to_string(last), "Own", x, y);
}
wire::LayoutScreen other_at(std::uint8_t last, std::int32_t x, std::int32_t y) {
  const std::string device = "dev-" + std::to_string(last);
  return wire_screen(wire_peer(device, ip4(last)), device, "Other", x, y);
}

RemoteLayout sent_by(std::uint8_t last, std::vector<wire::LayoutScreen> screens) {
  return RemoteLayout{"dev-" + std::to_string(last), ip4(last), 200, 777, std::move(screens), {}, {}};
}

Placement at(std::int32_t x, std::int32_t y, std::uint32_t w = 1920) { return {x, y, w, 1080, 1000}; }

TEST(Arrangement, ReceivedPlacesAreThoseTheMergeTakes) {
  struct Case {
    const char* name;
    ScreenLayout ours;
    RemoteLayout in;
    std::optional<Arrangement> want;
  };
  const std::vector<Case> cases = {
      {"shifted so that this machine's screen stays, with the size the sender gives it",
       here_with({}),
       sent_by(2, {own_at(2, 1920, 0), us_at(0, 0, 2560), other_at(3, -1920, 0)}),
       Arrangement{{kLocalKey, at(100, 50, 2560)}, {"device:dev-2", at(2020, 50)}, {"device:dev-3", at(-1820, 50)}}},
      {"this machine's own device listed once more is no screen",
       here_with({}),
       sent_by(2, {own_at(2, 1920, 0), us_at(0, 0), wire_screen(wire_peer("x", ip4(9)), "dev-local", "Ghost", 7, 7)}),
       Arrangement{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}}},
      {"a layout that does not show this machine places nothing",
       here_with({}),
       sent_by(2, {own_at(2, 0, 0), other_at(3, 1920, 0), other_at(4, 3840, 0)}),
       std::nullopt},
      // Relayed from a machine two links away: its only peer is the one
      // between, which this machine knows as another.
      {"the sender's only peer is a machine known here",
       here_with({peer_at(2, 2020, 50)}),
       sent_by(3, {own_at(3, 1920, 0), other_at(2, 0, 0)}),
       std::nullopt},
      {"the sender's only peer, unknown here, stands for this machine",
       here_with({}),
       sent_by(3, {own_at(3, 1920, 0), other_at(2, 0, 0)}),
       Arrangement{{kLocalKey, at(100, 50)}, {"device:dev-3", at(2020, 50)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(received_arrangement(c.ours, c.in, "dev-local"), c.want) << c.name;
    // The merge takes the same anchor: without one the layout's stamp stays.
    ScreenLayout merged = c.ours;
    merge_remote_layout(merged, c.in, "dev-local");
    EXPECT_EQ(merged.version == c.in.layout_version, c.want.has_value()) << c.name;
  }
}

TEST(Arrangement, ALayoutDepartsWhereItPlacesAScreenOtherwiseOrHoldsOneMore) {
  const Arrangement agreed{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}};
  struct Case {
    const char* name;
    ScreenLayout layout;
    bool departs;
  };
  const std::vector<Case> cases = {
      {"the same places", here_with({peer_at(2, 2020, 50)}), false},
      {"a screen placed elsewhere", here_with({peer_at(2, 100, 1130)}), true},
      {"a screen of another size", here_with({peer_at(2, 2020, 50, 1280, 1080)}), true},
      {"a screen the agreed layout lacks", here_with({peer_at(2, 2020, 50), peer_at(3, 3940, 50)}), true},
      {"this machine's screen of another size", ScreenLayout{1, 1, {local_at(100, 50, 2560), peer_at(2, 2020, 50)}, {}, {}},
       true},
      // Kept out here (deleted, say): nothing to propose for it.
      {"a screen only the agreed layout holds", here_with({}), false},
      // Screens are not de-duplicated; the first of a key stands for it.
      {"a second node of a screen elsewhere", here_with({peer_at(2, 2020, 50), peer_at(2, 7000, 0)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(departs_from(c.layout, agreed), c.departs) << c.name;
  EXPECT_FALSE(departs_from(here_with({peer_at(2, 2020, 50)}), arrangement_of(here_with({peer_at(2, 2020, 50)}))));
}

// The core judges the departure once a tick with one check that remembers
// its last judgement: each step changes one thing that judgement looked at,
// or changes it back, and the check must see it.
TEST(Arrangement, ACheckMadeAgainAndAgainSeesEveryChangeThatDecidesADeparture) {
  const Arrangement agreed{{kLocalKey, at(100, 50)}, {"device:dev-2", at(2020, 50)}};
  const ScreenLayout three = here_with({peer_at(2, 2020, 50), peer_at(3, 3940, 50)});
  Arrangement three_moved = arrangement_of(three);
  three_moved["device:dev-3"] = at(-1820, 50);
  auto renamed = [&](std::optional<std::string> device) {
    ScreenLayout l = three;
    l.screens[2].device_id = std::move(device);
    return l;
  };
  struct Step {
    const char* name;
    ScreenLayout layout;
    Arrangement agreed;
    bool departs;
  };
  const std::vector<Step> steps = {
      {"as agreed", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"the same again", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a screen moved", here_with({peer_at(2, 100, 1130)}), agreed, true},
      {"moved back", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"only its scale", here_with({peer_at(2, 2020, 50, 1920, 1080, 2000)}), agreed, true},
      {"its scale back", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a screen the agreed layout lacks", three, agreed, true},
      {"the agreed layout now holds it", three, arrangement_of(three), false},
      {"the agreed layout places it elsewhere", three, three_moved, true},
      {"and back where it is", three, arrangement_of(three), false},
      {"the screen's device named otherwise", renamed("dev-9"), arrangement_of(three), true},
      {"named as before", three, arrangement_of(three), false},
      {"named by its address alone", renamed(std::nullopt), arrangement_of(three), true},
      {"as before again", here_with({peer_at(2, 2020, 50)}), agreed, false},
      {"a second node of a screen, placed elsewhere", here_with({peer_at(2, 2020, 50), peer_at(2, 7000, 0)}), agreed,
       false},
      {"the two nodes in the other order", here_with({peer_at(2, 7000, 0), peer_at(2, 2020, 50)}), agreed, true},
  };
  DepartureCheck check;
  for (const Step& s : steps) {
    EXPECT_EQ(departs_from(s.layout, s.agreed), s.departs) << s.name;
    EXPECT_EQ(check.departs(s.layout, s.agreed), s.departs) << s.name;
  }
}

TEST(Arrangement, AProposalOutranksTheLayoutItWasMadeOnButNoEditItNeverSaw) {
  ManualClock clock;
  // A machine that has not seen the edit made here yet.
  ScreenLayout fresh = default_screen_layout(1920, 1080, clock);
  prepare_start_layout(fresh, 1920, 1080, "There", "dev-2", clock);
  ScreenLayout proposed = fresh;
  stamp_proposal(proposed);
  EXPECT_EQ(proposed.version, fresh.version + 1);
  EXPECT_EQ(proposed.source_id, device_id_hash("dev-2"));
  EXPECT_TRUE(remote_layout_is_newer(fresh, proposed.version, proposed.source_id, clock));

  // The user edits here a layout both machines hold, while the other core
  // proposes on it. Its last stamp came from a clock on time or one running
  // ahead of this machine's (then the clock gives the edit nothing above
  // it); the proposer's source is smaller or larger than this machine's.
  const std::uint64_t editor = device_id_hash("dev-local");
  for (const std::int64_t ahead_ms : {-1'000, 30'000})
    for (const std::uint64_t proposer : {editor - 1, editor + 1}) {
      SCOPED_TRACE("stamped " + std::to_string(ahead_ms) + " ms ahead, proposer's source " +
                   (proposer < editor ? "smaller" : "larger"));
      ScreenLayout held = here_with({peer_at(2, 2020, 50)});
      held.version = now_ms(clock) + ahead_ms;
      held.source_id = 777;
      ScreenLayout edited = held;
      stamp_gui_layout(edited, true, clock);
      ScreenLayout elsewhere = held;
      stamp_proposal(elsewhere);
      elsewhere.source_id = proposer;
      EXPECT_FALSE(remote_layout_is_newer(edited, elsewhere.version, elsewhere.source_id, clock))
          << "made before the proposer saw the edit";
      EXPECT_TRUE(remote_layout_is_newer(elsewhere, edited.version, edited.source_id, clock));
      ScreenLayout on_top = edited;  // another machine that merged the edit
      on_top.source_id = proposer;
      stamp_proposal(on_top);
      on_top.source_id = proposer;
      EXPECT_TRUE(remote_layout_is_newer(edited, on_top.version, on_top.source_id, clock));
    }
}

// Desks as cores run them: each places a peer that shows up beside its own
// screen, compacts, and proposes what departs from what its stamp stands
// for; a newer layout is merged, and an older one that places the screens
// otherwise is answered with its own. Every layout sent reaches every other
// desk, in an order the case picks.
class Desks {
 public:
  explicit Desks(int n) {
    for (int i = 0; i < n; ++i) {
      Desk d;
      d.device = "dev-" + std::string(1, static_cast<char>('a' + i));
      d.addr = ip4(static_cast<std::uint8_t>(10 + i));
      d.layout = default_screen_layout(1920, 1080, clock_);
      prepare_start_layout(d.layout, 1920, 1080, d.device, d.device, clock_);
      d.agreed = arrangement_of(d.layout);
      desks_.push_back(std::move(d));
    }
  }

  void link(int a, int b) {
    links_.emplace_back(a, b);
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      ensure_peer_node(desks_[x].layout, desks_[y].addr, desks_[y].device);
      compact_screen_layout(desks_[x].layout, clock_);
      follow_up(x);
    }
  }

  // Delivers what was sent until nothing is left, `pick` choosing which of
  // the waiting messages goes next.
  void settle(const std::function<std::size_t(std::size_t waiting)>& pick) {
    for (int steps = 0; !mail_.empty() && steps < 10000; ++steps) {
      const std::size_t i = pick(mail_.size());
      Mail m = mail_[i];
      mail_.erase(mail_.begin() + static_cast<std::ptrdiff_t>(i));
      receive(m);
    }
    EXPECT_TRUE(mail_.empty()) << "the desks never stopped sending";
  }

  // Each desk's picture: every desk's screen relative to the first desk's.
  std::vector<std::map<std::string, std::pair<std::int32_t, std::int32_t>>> pictures() const {
    std::vector<std::map<std::string, std::pair<std::int32_t, std::int32_t>>> out;
    for (const Desk& viewer : desks_) {
      std::map<std::string, std::pair<std::int32_t, std::int32_t>> p;
      const ScreenNode* first = find_peer_node(viewer.layout.screens, desks_[0].device, desks_[0].addr);
      if (&viewer == &desks_[0]) first = find_local_node(viewer.layout.screens);
      for (const ScreenNode& n : viewer.layout.screens)
        if (first != nullptr) p[n.device_id.value_or("-")] = {n.x - first->x, n.y - first->y};
      out.push_back(std::move(p));
    }
    return out;
  }

  std::size_t size() const { return desks_.size(); }

 private:
  struct Desk {
    std::string device;
    SocketAddr addr;
    ScreenLayout layout;
    Arrangement agreed;
  };
  struct Mail {
    int from, to;
    LayoutMessage layout;
  };

  // To every desk linked to it, directly or through others.
  void send_from(int x) {
    std::vector<int> reached{x};
    for (std::size_t i = 0; i < reached.size(); ++i)
      for (auto [a, b] : links_)
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}})
          if (from == reached[i] && std::ranges::find(reached, to) == reached.end()) reached.push_back(to);
    for (int y : reached)
      if (y != x) mail_.push_back({x, y, build_layout_message(desks_[x].layout)});
  }

  void follow_up(int x) {
    Desk& d = desks_[x];
    if (!departs_from(d.layout, d.agreed)) return;
    stamp_proposal(d.layout);
    d.agreed = arrangement_of(d.layout);
    send_from(x);
  }

  void receive(const Mail& m) {
    Desk& d = desks_[m.to];
    const RemoteLayout in{desks_[m.from].device, desks_[m.from].addr, m.layout.layout_version,
                          m.layout.layout_source_id, m.layout.screens, m.layout.deleted, m.layout.recent};
    auto theirs = received_arrangement(d.layout, in, d.device);
    if (!remote_layout_is_newer(d.layout, in.layout_version, in.layout_source_id)) {
      const bool same = in.layout_version == d.layout.version && in.layout_source_id == d.layout.source_id;
      if (!same && theirs && departs_from(d.layout, *theirs)) send_from(m.to);
      return;
    }
    merge_remote_layout(d.layout, in, d.device);
    if (theirs && d.layout.version == in.layout_version && d.layout.source_id == in.layout_source_id)
      d.agreed = *theirs;
    compact_screen_layout(d.layout, clock_);
    follow_up(m.to);
  }

  ManualClock clock_;
  std::vector<Desk> desks_;
  std::vector<std::pair<int, int>> links_;
  std::deque<Mail> mail_;
};

TEST(Proposals, DesksThatHearEachOtherInAnyOrderEndOnOneArrangement) {
  struct Shape {
    const char* name;
    int desks;
    std::vector<std::pair<int, int>> links;
  };
  const std::vector<Shape> shapes = {
      {"two", 2, {{0, 1}}},
      {"chain", 3, {{0, 1}, {1, 2}}},
      {"star", 3, {{0, 1}, {0, 2}}},
      {"mesh", 3, {{0, 1}, {1, 2}, {0, 2}}},
      {"four, one behind a mesh", 4, {{0, 1}, {1, 2}, {2, 0}, {3, 2}}},
  };
  for (const Shape& shape : shapes)
    for (unsigned order = 0; order < 12; ++order) {
      SCOPED_TRACE(std::string(shape.name) + " order " + std::to_string(order));
      Desks desks(shape.desks);
      std::mt19937 random(order);
      // First in, first out; last in, first out; then shuffled, with links
      // made while earlier layouts are still on their way.
      auto pick = [&](std::size_t waiting) -> std::size_t {
        if (order == 0) return 0;
        if (order == 1) return waiting - 1;
        return std::uniform_int_distribution<std::size_t>(0, waiting - 1)(random);
      };
      for (auto [a, b] : shape.links) {
        desks.link(a, b);
        if (order >= 6) desks.settle(pick);
      }
      desks.settle(pick);
      const auto pictures = desks.pictures();
      for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], pictures[0]) << "desk " << i;
      EXPECT_EQ(pictures[0].size(), desks.size());
    }
}

}  // namespace
}  // namespace pondrel::screen_layout
