#include "screen_layout/screen_cap.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::screen_layout {

namespace {

const pondrel::log::Logger kScreenCapLog("pondrel::core");

// Cuts list to at most room entries: the pinned positions first, then the
// first other entries; the kept ones stay in their order.
template <class T>
void keep_first(std::vector<T>& list, std::size_t room,
                std::initializer_list<std::optional<std::size_t>> pinned = {}) {
  if (list.size() <= room) return;
  std::vector<bool> keep(list.size(), false);
  for (const auto& p : pinned) {
    if (!p || *p >= list.size() || keep[*p] || room == 0) continue;
    keep[*p] = true;
    --room;
  }
  for (std::size_t i = 0; i < list.size() && room > 0; ++i) {
    if (keep[i]) continue;
    keep[i] = true;
    --room;
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) list[out] = std::move(list[i]);
    ++out;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
}

template <class T, class Pred>
std::optional<std::size_t> first_where(const std::vector<T>& list, Pred pred) {
  auto it = std::find_if(list.begin(), list.end(), pred);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::size_t>(it - list.begin());
}

struct Sizes {
  std::size_t screens, deleted, recent;
  bool operator==(const Sizes&) const = default;
};

template <class L>
Sizes sizes_of(const L& layout) {
  return {layout.screens.size(), layout.deleted.size(), layout.recent.size()};
}

void report(std::string_view from, std::string_view peer, const Sizes& before, const Sizes& after) {
  constexpr auto kCut = "[core:layout] {} layout too large, cut: screens {} -> {}, deleted {} -> {}, recent {} -> {}";
  if (peer.empty())
    kScreenCapLog.warn(kCut, from, before.screens, after.screens, before.deleted, after.deleted, before.recent,
                       after.recent);
  else
    kScreenCapLog.warn_limited_for(peer, kCut, from, before.screens, after.screens, before.deleted, after.deleted,
                                   before.recent, after.recent);
}

// A node within the text bounds: its label cut; false when its device id
// is too long to keep it.
bool bound_node_texts(ScreenNode& n) {
  if (n.device_id && n.device_id->size() > wire::kMaxDeviceIdBytes) return false;
  wire::cut_text(n.label, wire::kMaxNameBytes);
  return true;
}

void bound_texts(ScreenNodes& nodes) {
  std::erase_if(nodes, [](ScreenNode& n) { return !bound_node_texts(n); });
}

}  // namespace

bool cap_layout(ScreenLayout& layout, std::string_view from, std::string_view peer, const ScreenToCut& next_to_cut) {
  const Sizes before = sizes_of(layout);
  bound_texts(layout.screens);
  bound_texts(layout.deleted);
  bound_texts(layout.recent);
  auto is_local = [](const ScreenNode& n) { return n.id.is_local(); };
  const std::size_t room = first_where(layout.screens, is_local) ? kMaxLayoutScreens : kMaxLayoutScreens - 1;
  while (next_to_cut && layout.screens.size() > room) {
    const auto at = next_to_cut(layout);
    if (!at || *at >= layout.screens.size() || layout.screens[*at].id.is_local()) break;
    layout.screens.erase(layout.screens.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  keep_first(layout.screens, room, {first_where(layout.screens, is_local)});
  keep_first(layout.deleted, kHistoryCap);
  keep_first(layout.recent, kHistoryCap);
  if (sizes_of(layout) == before) return false;
  report(from, peer, before, sizes_of(layout));
  return true;
}

bool cap_remote_layout(RemoteLayout& layout, std::string_view local_device, std::string_view peer) {
  const Sizes before = sizes_of(layout);
  const auto own = first_where(layout.screens, [](const wire::LayoutScreen& s) {
    return std::holds_alternative<wire::LayoutScreenId::Local>(s.id.value);
  });
  const auto anchor = first_where(layout.screens, [&](const wire::LayoutScreen& s) {
    return s.device_id && *s.device_id == local_device;
  });
  keep_first(layout.screens, kMaxLayoutScreens, {own, anchor});
  keep_first(layout.deleted, kHistoryCap);
  keep_first(layout.recent, kHistoryCap);
  if (sizes_of(layout) == before) return false;
  report("peer " + layout.addr.to_string() + " device=" + layout.device_id, peer, before, sizes_of(layout));
  return true;
}

}  // namespace pondrel::screen_layout
