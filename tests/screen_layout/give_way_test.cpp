// Which screen of a full layout gives way to a machine that links here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/give_way.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A peer's screen as the rule sees it.
struct Peer {
  std::string device;
  bool online = false;
  bool placed_here = false;  // its geometry carries this machine's stamp
  bool linked = false;
  std::optional<int> link_ended;  // seconds after start
  bool held = false;  // in the layout a merge just took
  bool spoken = false;  // its sender's own or online there
};

Peer peer(std::string device, bool online, bool placed_here, bool linked, std::optional<int> link_ended = {}) {
  return Peer{std::move(device), online, placed_here, linked, link_ended};
}

Peer held(Peer p) {
  p.held = true;
  return p;
}

// Held by the merged layout, whose sender speaks for it.
Peer kept_there(Peer p) {
  p.held = p.spoken = true;
  return p;
}

struct Layout {
  ScreenLayout layout;
  std::set<std::string> linked;
  std::map<std::string, Clock::Instant> ended;
  Arrangement merged;
  std::set<std::string> spoken;

  explicit Layout(const std::vector<Peer>& peers) {
    layout.screens.push_back(local_at(0, 0));
    const std::uint64_t here = local_stamp_source(layout);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      const Peer& p = peers[i];
      ScreenNode n = make_node(ScreenNodeId::peer(numbered_addr(i)), p.device, p.device, 1920, 0);
      n.online = p.online;
      n.geometry_source_id = p.placed_here ? here : 4242;
      layout.screens.push_back(n);
      if (p.held) merged.emplace(identity_key(n), Placement{});
      if (p.spoken) spoken.insert(identity_key(n));
      if (p.linked) linked.insert(p.device);
      if (p.link_ended) ended[p.device] = Clock::Instant{} + std::chrono::seconds(*p.link_ended);
    }
  }
  LinkRecord links() const {
    return {[this](const std::string& d) { return linked.contains(d); },
            [this](const std::string& d) -> std::optional<Clock::Instant> {
              auto it = ended.find(d);
              if (it == ended.end()) return std::nullopt;
              return it->second;
            }};
  }
  // As a merge of a layout holding the screens marked held cuts it; for a
  // link, where none is, the same.
  std::optional<std::string> gives_way() const {
    const MergedLayout took{merged, spoken};
    auto at = screen_to_give_way(layout, links(), &took);
    if (!at) return std::nullopt;
    return layout.screens[*at].device_id;
  }
};

TEST(GiveWay, UnplacedOfflineAndLongestUnlinkedScreensGoFirstAndLinkedOnesNever) {
  struct Case {
    const char* name;
    std::vector<Peer> peers;
    std::optional<std::string> goes;
  };
  const Case cases[] = {
      {"only linked screens: none goes", {peer("a", true, true, true), peer("b", true, false, true)}, std::nullopt},
      {"a linked screen stays even offline", {peer("a", false, false, true), peer("b", true, true, false)}, "b"},
      {"offline before online by a peer's word", {peer("a", true, false, false), peer("b", false, false, false)}, "b"},
      {"never placed here before placed here", {peer("a", false, true, false), peer("b", false, false, false)}, "b"},
      {"never placed here, even online by a peer's word, before placed here",
       {peer("a", false, true, false), peer("b", true, false, false)}, "b"},
      {"not linked since start before a link that ended",
       {peer("a", false, false, false, 5), peer("b", false, false, false)}, "b"},
      {"the link that ended longest ago", {peer("a", false, false, false, 9), peer("b", false, false, false, 3)}, "b"},
      // Never by place in the list: each core's list holds them in the
      // order it heard of them.
      {"otherwise the one whose identity key comes first",
       {peer("b", false, false, false), peer("a", false, false, false), peer("c", false, false, false)}, "a"},
      {"placed here and offline stays while one never placed is left",
       {peer("a", true, false, false), peer("b", false, true, false, 50)}, "a"},
      // A merge cuts what the layout it took lacks: what its sender cut.
      {"one the merged layout lacks before one it holds",
       {peer("a", false, false, false), held(peer("b", false, false, false))}, "a"},
      {"one the merged layout lacks, even online, before an offline one it holds",
       {peer("a", true, false, false), held(peer("b", false, false, false))}, "a"},
      {"one the merged layout lacks, even placed here, before one it holds",
       {peer("a", false, true, false), held(peer("b", false, false, false))}, "a"},
      {"of those it lacks, one never placed here first",
       {peer("a", false, true, false), peer("b", false, false, false), held(peer("c", false, false, false))}, "b"},
      {"a linked one the merged layout lacks stays",
       {peer("a", false, false, true), held(peer("b", true, false, false))}, "b"},
      // A machine linked to the sender: the sender keeps it, whatever this
      // machine cuts.
      {"of those it holds, one its sender does not speak for first",
       {kept_there(peer("a", false, false, false)), held(peer("b", false, false, false))}, "b"},
      {"of those it holds, one its sender does not speak for, even placed here and online",
       {kept_there(peer("a", false, false, false)), held(peer("b", true, true, false))}, "b"},
      {"one the merged layout lacks before one it holds that its sender does not speak for",
       {held(peer("a", false, false, false)), kept_there(peer("b", false, false, false)),
        peer("c", true, true, false, 9)},
       "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(Layout(c.peers).gives_way(), c.goes) << c.name;
}

TEST(GiveWay, ALinkingMachineGetsAScreenInAFullLayout) {
  std::vector<Peer> made_up;
  for (std::size_t i = 0; i + 1 < kMaxLayoutScreens; ++i) made_up.push_back(peer("made-up-" + std::to_string(i), true, false, false));
  made_up[5].online = false;
  Layout full(made_up);
  ASSERT_EQ(full.layout.screens.size(), kMaxLayoutScreens);
  const SocketAddr here = SocketAddr::v4(192, 0, 2, 50, 19877);

  auto gone = ensure_linked_peer_node(full.layout, here, "honest", full.links());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->device_id, "made-up-5");
  EXPECT_EQ(full.layout.screens.size(), kMaxLayoutScreens);
  ASSERT_NE(find_peer_node(full.layout.screens, "honest", here), nullptr);

  // Known already, or deleted here: nothing gives way.
  full.linked.insert("honest");
  EXPECT_FALSE(ensure_linked_peer_node(full.layout, here, "honest", full.links()));
  ScreenLayout deleted = full.layout;
  const SocketAddr other = SocketAddr::v4(192, 0, 2, 51, 19877);
  ScreenNode was = make_node(ScreenNodeId::peer(other), "deleted-here", "D", 0, 0);
  was.geometry_source_id = local_stamp_source(deleted);
  deleted.deleted.push_back(was);
  EXPECT_FALSE(ensure_linked_peer_node(deleted, other, "deleted-here", full.links()));
  EXPECT_EQ(deleted.screens, full.layout.screens);
}

// A screen counts as placed by the user here when this machine's GUI put
// it where it is, whatever the core changed of it by itself since. Two
// offline screens: D, in the layout when the GUI applied it, its link ended
// at 3 s; U, which got its geometry as each row says, its link ended at
// 9 s. Unless U counts as placed too, U goes first, though D's link ended
// longer ago.
TEST(GiveWay, OnlyTheGuisLayoutPlacesAScreenHere) {
  const SocketAddr d_addr = numbered_addr(1), u_addr = numbered_addr(2);
  ManualClock clock;
  auto gui_applies = [&](ScreenLayout& l) {
    clock.advance(1s);
    stamp_gui_layout(l, true, clock);
  };
  auto u_node = [&](ScreenLayout& l) -> ScreenNode& { return *find_peer_node(l.screens, "u", u_addr); };
  auto onto_the_local_screen = [&](ScreenLayout& l) {
    u_node(l).x = u_node(l).y = 0;
    clock.advance(1s);
    ASSERT_TRUE(compact_screen_layout(l, clock));
  };
  struct Case {
    const char* name;
    std::function<void(ScreenLayout&)> step;
    std::string goes;
  };
  const Case cases[] = {
      {"added for the machine when it showed up", [](ScreenLayout&) {}, "u"},
      {"moved by compaction", onto_the_local_screen, "u"},
      {"resized or renamed by the core",
       [&](ScreenLayout& l) {
         ScreenNode& u = u_node(l);
         u.width = 1280;
         stamp_node_geometry(u, automatic_stamp_source(l, u), clock);
       },
       "u"},
      {"taken from a peer's layout",
       [&](ScreenLayout& l) {
         ScreenNode& u = u_node(l);
         u.geometry_version = now_ms(clock) + 1;
         u.geometry_source_id = device_id_hash("another-machine");
       },
       "u"},
      {"in a layout the GUI applied", gui_applies, "d"},
      {"in a layout the GUI applied, then moved by compaction",
       [&](ScreenLayout& l) {
         gui_applies(l);
         onto_the_local_screen(l);
       },
       "d"},
      // Each proposal of another core stamps the screens it holds as that
      // core's; U's own, here, puts U below this machine's screen.
      {"in a layout the GUI applied, then moved by another machine's layout",
       [&](ScreenLayout& l) {
         gui_applies(l);
         clock.advance(1s);
         const RemoteLayout from_u{"u", u_addr, now_ms(clock), device_id_hash("u"),
                                   {wire_screen(wire_local(), "u", "U", 0, 1080),
                                    wire_screen(wire_peer("dev-local", ip4(1)), "dev-local", "Here", 0, 0)},
                                   {}, {}};
         ASSERT_TRUE(merge_remote_layout(l, from_u, "dev-local"));
         ASSERT_EQ(u_node(l).y, 1080);
       },
       "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenLayout l;
    l.screens.push_back(local_at(0, 0));
    ensure_peer_node(l, d_addr, "d");
    gui_applies(l);
    ensure_peer_node(l, u_addr, "u");
    ASSERT_NO_FATAL_FAILURE(c.step(l));
    const std::map<std::string, Clock::Instant> ended{{"d", Clock::Instant{} + 3s}, {"u", Clock::Instant{} + 9s}};
    const LinkRecord links{[](const std::string&) { return false; },
                           [&](const std::string& d) -> std::optional<Clock::Instant> { return ended.at(d); }};
    auto at = screen_to_give_way(l, links);
    ASSERT_TRUE(at);
    EXPECT_EQ(l.screens[*at].device_id, c.goes);
  }
}

}  // namespace
}  // namespace pondrel::screen_layout
