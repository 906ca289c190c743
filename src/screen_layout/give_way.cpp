#include "screen_layout/give_way.hpp"

#include <tuple>

#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {

std::optional<std::size_t> screen_to_give_way(const ScreenLayout& layout, const LinkRecord& links,
                                              const MergedLayout* merged) {
  const std::uint64_t here = local_stamp_source(layout);
  // The smallest goes; an empty optional (not linked since start) sorts
  // before every instant.
  using Rank = std::tuple<bool, bool, bool, bool, std::optional<Clock::Instant>, std::string>;
  std::optional<std::pair<Rank, std::size_t>> pick;
  for (std::size_t i = 0; i < layout.screens.size(); ++i) {
    const ScreenNode& n = layout.screens[i];
    if (n.id.is_local()) continue;
    const std::string device = n.device_id.value_or("");
    if (!device.empty() && links.linked(device)) continue;
    std::string key = identity_key(n);
    const bool held = merged != nullptr && merged->holds.contains(key);
    const bool kept_there = merged != nullptr && merged->spoken_for.contains(key);
    Rank rank{held,     kept_there, n.geometry_source_id == here, n.online,
              device.empty() ? std::nullopt : links.link_ended(device), std::move(key)};
    if (!pick || rank < pick->first) pick.emplace(std::move(rank), i);
  }
  if (!pick) return std::nullopt;
  return pick->second;
}

std::optional<ScreenNode> ensure_linked_peer_node(ScreenLayout& layout, const SocketAddr& addr,
                                                  std::optional<std::string_view> device_id,
                                                  const LinkRecord& links) {
  forget_deletions_made_elsewhere(layout, addr, device_id);
  std::optional<ScreenNode> gone;
  if (layout.screens.size() >= kMaxLayoutScreens && find_peer_node(layout.screens, device_id, addr) == nullptr &&
      !is_deleted_peer(layout, addr, device_id))
    if (auto at = screen_to_give_way(layout, links)) {
      gone = std::move(layout.screens[*at]);
      layout.screens.erase(layout.screens.begin() + static_cast<std::ptrdiff_t>(*at));
    }
  ensure_peer_node(layout, addr, device_id);
  return gone;
}

}  // namespace pondrel::screen_layout
