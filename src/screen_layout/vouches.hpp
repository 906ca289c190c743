#pragma once
// Which linked peers vouch for machines that are not linked here. A machine
// known only through peers is online here only while one of them says so:
// any peer can speak for any machine (a relayed sharing state may name a
// made-up one), so what a peer said stands only as long as its link, and
// until it says otherwise. Nothing of it outlives the core: at start no
// link vouches for anything, and every peer's screen starts offline.
//
// A peer vouches for a machine when it relays that machine's sharing state
// online, or when its own layout lists the machine's screen online; it stops
// when it relays the state offline, when its own layout no longer lists the
// screen online, and when its link ends. A peer's word only keeps a screen
// online here; it brings none online (the machine's own sharing state does).
//
// What a caller may rely on: machines are named by device id; a peer
// vouches only for machines that have a node in the layout when it speaks,
// and for at most kMaxVouchedPerPeer of them (past that, the ones the layout
// no longer shows are forgotten). One table per core, owned by its main task.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

inline constexpr std::size_t kMaxVouchedPerPeer = 2 * (kMaxLayoutScreens + 2 * kHistoryCap);

class Vouches {
 public:
  // `peer`, linked here, says `machine` is online, or not any more.
  void say(const ScreenLayout& layout, const std::string& peer, const std::string& machine, bool online);
  // `peer`'s own layout lists these machines online, and so no others.
  void say_only(const ScreenLayout& layout, const std::string& peer, const std::vector<std::string>& online);
  // The link of `peer` ended: it vouches for nothing now.
  void link_ended(const std::string& peer);
  // What peers said of `machine` no longer counts (its own link ended).
  void forget_machine(const std::string& machine);

  bool vouched(const std::string& machine) const;
  // The machines `peer` vouches for now.
  std::size_t count(const std::string& peer) const;

 private:
  std::map<std::string, std::set<std::string>> by_peer_;
};

// Every node (screens, deleted, recent) of a machine that is neither linked
// here nor vouched for goes offline. The local screen and nodes without a
// device id are left as they are. Whether any node changed.
bool take_unvouched_offline(ScreenLayout& layout, const Vouches& vouches,
                            const std::function<bool(const std::string& device)>& linked);

}  // namespace pondrel::screen_layout
