#pragma once
// Desks as cores run their layouts, without a core: each gives a machine
// that links to it a screen (in a full layout, in place of another),
// places it, and proposes what departs from what its stamp stands for; a
// newer layout is taken (merged and cut back to the limit), and an older one
// that places the screens otherwise is answered with its own. Every layout a
// desk sends reaches every other desk, in an order the test picks; a
// machine that is no desk here (a stand-in) sends what the test makes it.
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/give_way.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/start_layout.hpp"
#include "screen_layout/sync.hpp"
#include "screen_layout/take_layout.hpp"

namespace pondrel::screen_layout::testing {

class LayoutDesks {
 public:
  using Picture = std::map<std::string, std::pair<std::int32_t, std::int32_t>>;

  explicit LayoutDesks(int n) {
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
    link_machine(a, desks_[b].device, desks_[b].addr);
    link_machine(b, desks_[a].device, desks_[a].addr);
  }

  // A machine links to desk x, which gives it its screen, online.
  void link_machine(int x, const std::string& device, const SocketAddr& addr) {
    Desk& d = desks_[x];
    d.linked.insert(device);
    ensure_linked_peer_node(d.layout, addr, device, links_of(x));
    if (ScreenNode* n = find_peer_node(d.layout.screens, device, addr)) n->online = true;
    compact_screen_layout(d.layout, clock_);
    follow_up(x);
  }

  // The user on desk x applies its layout as it stands: every screen there
  // counts as placed by that user.
  void edit(int x) {
    Desk& d = desks_[x];
    stamp_gui_layout(d.layout, true, clock_);
    d.agreed = arrangement_of(d.layout);
    send_from(x);
  }

  // A machine linked to desk x sends it a layout.
  void hear(int x, const RemoteLayout& in) { receive(x, in); }

  // Delivers what was sent until nothing is left, `pick` choosing which of
  // the waiting messages goes next; false when the desks never stopped
  // sending.
  bool settle(const std::function<std::size_t(std::size_t waiting)>& pick, int limit = 10000) {
    for (int steps = 0; !mail_.empty() && steps < limit; ++steps) {
      const std::size_t i = pick(mail_.size());
      Mail m = mail_[i];
      mail_.erase(mail_.begin() + static_cast<std::ptrdiff_t>(i));
      const Desk& from = desks_[m.from];
      receive(m.to, RemoteLayout{from.device, from.addr, m.layout.layout_version, m.layout.layout_source_id,
                                 m.layout.screens, m.layout.deleted, m.layout.recent});
    }
    return mail_.empty();
  }

  // Each desk's picture: every screen relative to the first desk's.
  std::vector<Picture> pictures() const {
    std::vector<Picture> out;
    for (const Desk& viewer : desks_) {
      Picture p;
      const ScreenNode* first = find_peer_node(viewer.layout.screens, desks_[0].device, desks_[0].addr);
      if (&viewer == &desks_[0]) first = find_local_node(viewer.layout.screens);
      for (const ScreenNode& n : viewer.layout.screens)
        if (first != nullptr) p[n.device_id.value_or("-")] = {n.x - first->x, n.y - first->y};
      out.push_back(std::move(p));
    }
    return out;
  }

  const ScreenLayout& layout(int x) const { return desks_[static_cast<std::size_t>(x)].layout; }
  const std::string& device(int x) const { return desks_[static_cast<std::size_t>(x)].device; }
  const SocketAddr& addr(int x) const { return desks_[static_cast<std::size_t>(x)].addr; }
  std::size_t size() const { return desks_.size(); }

 private:
  struct Desk {
    std::string device;
    SocketAddr addr;
    ScreenLayout layout;
    Arrangement agreed;
    std::set<std::string> linked;
  };
  struct Mail {
    int from, to;
    LayoutMessage layout;
  };

  LinkRecord links_of(int x) const {
    const Desk& d = desks_[static_cast<std::size_t>(x)];
    return {[&d](const std::string& device) { return d.linked.contains(device); },
            [](const std::string&) -> std::optional<Clock::Instant> { return std::nullopt; }};
  }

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

  void receive(int x, const RemoteLayout& in) {
    Desk& d = desks_[x];
    if (!remote_layout_is_newer(d.layout, in.layout_version, in.layout_source_id, clock_)) {
      const bool same = in.layout_version == d.layout.version && in.layout_source_id == d.layout.source_id;
      auto theirs = received_arrangement(d.layout, in, d.device);
      if (!same && theirs && departs_from(d.layout, *theirs)) send_from(x);
      return;
    }
    auto taken = take_remote_layout(d.layout, in, d.device, links_of(x), "");
    if (taken.theirs && d.layout.version == in.layout_version && d.layout.source_id == in.layout_source_id)
      d.agreed = *taken.theirs;
    compact_screen_layout(d.layout, clock_);
    follow_up(x);
  }

  ManualClock clock_;
  std::vector<Desk> desks_;
  std::vector<std::pair<int, int>> links_;
  std::deque<Mail> mail_;
};

}  // namespace pondrel::screen_layout::testing
