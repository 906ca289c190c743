#pragma once
// A machine that links to this one directly always gets its screen, even
// when the layout holds kMaxLayoutScreens already: another screen gives way.
// Peers can fill a layout at will (every relayed layout brings screens of
// machines it names, made up or not), so a full layout must not keep out
// the machines that are really here. A merge that takes the layout past
// the limit cuts it by the same order.
//
// Every core cuts by this order, and the cores must end on the same screens:
// a core that holds a screen another core's layout lacks proposes it again.
// So what decides between screens that no core keeps is what every core
// sees alike (their identity keys), never the order a list happens to hold
// them in, which differs with who sent what first; and a screen some core
// must keep (its own, a machine linked to it) must not be the one another
// core cuts, or the two would propose back and forth for good.
//
// The screen that gives way is never this machine's own and never one whose
// machine is linked here now. Of the others the first in this order goes:
//   1. when a merge cut it: a screen the merged layout lacks before one it
//      holds, so that every machine that takes a full layout cuts what its
//      sender cut and holds what it holds. Each machine knows only what its
//      own user placed: were that to come first, a machine whose user placed
//      every screen would cut a newcomer its sender keeps for a machine
//      linked there, and the two would propose their layouts back and forth
//      for good;
//   2. when a merge cut it: of the screens the merged layout holds, one its
//      sender does not speak for before one it does. The sender speaks for
//      its own screen and for those it lists online: the machines linked to
//      it among them, which it keeps whatever this machine cuts. Two cores
//      that each took in a newcomer at once and each merge the other's
//      proposal must keep both newcomers, whoever placed what, and cut the
//      same screen that neither keeps;
//   3. a screen the user never placed here before one the user placed:
//      placed means its geometry carries this machine's local stamp source.
//      The GUI's layout gives it to every screen when the user applies it;
//      what the core changes by itself (a screen added, a peer's size or
//      name, compaction's moves) carries core_stamp_source instead
//      (stamps.hpp), and a merge that moves a placed screen leaves it this
//      machine's source (sync.hpp), so a placed screen stays placed, also
//      across a restart. Peers can name made-up machines at will, online
//      while a link reaches them; a machine the user placed is kept before
//      any of them that 1. and 2. do not put first;
//   4. an offline screen before an online one (not linked here, a screen
//      is online only while a link reaches its machine, unreached.hpp);
//   5. the one whose machine was linked here longest ago, and before all of
//      them one whose machine was not linked since this core started;
//   6. the one whose identity key comes first in byte order.
// Ranks 3 to 5 are this machine's own knowledge and may differ between
// cores; where they did, the layout the others then take from one of them
// is cut by 1., so they end on its screens.
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// What the core knows of the links of machines, by device id.
struct LinkRecord {
  // Linked to this machine right now.
  std::function<bool(const std::string& device_id)> linked;
  // When its last link here ended; none when it was not linked since start.
  std::function<std::optional<Clock::Instant>(const std::string& device_id)> link_ended;
};

// The layout a merge just took, as the cut after it needs it: its screens
// (received_arrangement) and the ones its sender speaks for (spoken_for),
// both by identity key.
struct MergedLayout {
  const Arrangement& holds;
  const std::set<std::string>& spoken_for;
};

// The position in screens of the screen that gives way, or none when every
// screen but the local one belongs to a linked machine. `merged`: the
// layout just merged, when a merge cut it.
std::optional<std::size_t> screen_to_give_way(const ScreenLayout& layout, const LinkRecord& links,
                                              const MergedLayout* merged = nullptr);

// ensure_peer_node for a machine linked here directly: when the layout is
// full and the machine has no screen yet (and is not deleted here), the
// screen screen_to_give_way names leaves the layout first. Returns that
// screen.
std::optional<ScreenNode> ensure_linked_peer_node(ScreenLayout& layout, const SocketAddr& addr,
                                                  std::optional<std::string_view> device_id,
                                                  const LinkRecord& links);

}  // namespace pondrel::screen_layout
