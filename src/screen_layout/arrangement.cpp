#include "screen_layout/arrangement.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "screen_layout/geometry.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {

namespace {

Placement placement_of(const ScreenNode& n) { return {n.x, n.y, n.width, n.height, n.scale_milli}; }

// The merge's shift, clamped the same way; its warnings are the merge's to
// write.
std::int32_t shifted(std::int32_t origin, std::int32_t value, std::int32_t self) {
  const std::int64_t r = std::int64_t{origin} + value - self;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

Placement received_placement(const wire::LayoutScreen& s, std::int32_t x, std::int32_t y) {
  return {x, y, std::max<std::uint32_t>(s.w, 1), std::max<std::uint32_t>(s.h, 1), clamp_scale_milli(s.scale_milli)};
}

// The key the merge gives the node it makes of a received screen.
std::string received_key(const wire::LayoutScreen& s, const RemoteLayout& ev, std::string& device) {
  ScreenNode named;
  if (const auto* p = std::get_if<wire::LayoutScreenId::Peer>(&s.id.value)) {
    device = s.device_id.value_or(p->device_id);
    named.id = ScreenNodeId::peer(p->addr);
  } else {
    device = ev.device_id;
    named.id = ScreenNodeId::peer(ev.addr);
  }
  named.device_id = device;
  return identity_key(named);
}

}  // namespace

Arrangement arrangement_of(const ScreenLayout& layout) {
  Arrangement out;
  for (const auto& n : layout.screens) out.try_emplace(identity_key(n), placement_of(n));
  return out;
}

std::optional<Arrangement> received_arrangement(const ScreenLayout& layout, const RemoteLayout& event,
                                                std::string_view local_device) {
  const auto anchor_at = find_layout_anchor(layout, event, local_device);
  if (!anchor_at) return std::nullopt;
  const wire::LayoutScreen& anchor = event.screens[*anchor_at];
  const ScreenNode* local = find_local_node(layout.screens);
  const std::int32_t ox = local != nullptr ? local->x : 0;
  const std::int32_t oy = local != nullptr ? local->y : 0;

  Arrangement out;
  out.try_emplace(local != nullptr ? identity_key(*local) : "local", received_placement(anchor, ox, oy));
  for (std::size_t i = 0; i < event.screens.size(); ++i) {
    if (i == *anchor_at) continue;
    const wire::LayoutScreen& s = event.screens[i];
    std::string device;
    std::string key = received_key(s, event, device);
    if (device == local_device) continue;
    out.try_emplace(std::move(key), received_placement(s, shifted(ox, s.x, anchor.x), shifted(oy, s.y, anchor.y)));
  }
  return out;
}

std::set<std::string> spoken_for(const ScreenLayout& layout, const RemoteLayout& event,
                                 std::string_view local_device) {
  std::set<std::string> out;
  const auto anchor_at = find_layout_anchor(layout, event, local_device);
  if (!anchor_at) return out;
  for (std::size_t i = 0; i < event.screens.size(); ++i) {
    const wire::LayoutScreen& s = event.screens[i];
    const bool own = std::holds_alternative<wire::LayoutScreenId::Local>(s.id.value);
    if (i == *anchor_at || !(own || s.online)) continue;
    std::string device;
    std::string key = received_key(s, event, device);
    if (device != local_device) out.insert(std::move(key));
  }
  return out;
}

bool departs_from(const ScreenLayout& layout, const Arrangement& agreed) {
  // The first node of a key stands for it, as in arrangement_of: a later
  // one (screens are not de-duplicated) would otherwise depart for good.
  std::set<std::string> seen;
  return std::ranges::any_of(layout.screens, [&](const ScreenNode& n) {
    std::string key = identity_key(n);
    auto it = agreed.find(key);
    if (!seen.insert(std::move(key)).second) return false;
    return it == agreed.end() || it->second != placement_of(n);
  });
}

bool DepartureCheck::as_looked(const ScreenLayout& layout, const Arrangement& agreed) const {
  if (!answer_ || layout.screens.size() != screens_.size() || agreed != agreed_) return false;
  for (std::size_t i = 0; i < screens_.size(); ++i) {
    const ScreenNode& n = layout.screens[i];
    const Looked& l = screens_[i];
    if (n.id != l.id || n.device_id != l.device_id || placement_of(n) != l.placed) return false;
  }
  return true;
}

bool DepartureCheck::departs(const ScreenLayout& layout, const Arrangement& agreed) {
  if (as_looked(layout, agreed)) return *answer_;
  screens_.clear();
  for (const auto& n : layout.screens) screens_.push_back({n.id, n.device_id, placement_of(n)});
  agreed_ = agreed;
  answer_ = departs_from(layout, agreed);
  return *answer_;
}

void stamp_proposal(ScreenLayout& layout) {
  if (layout.version != std::numeric_limits<std::uint64_t>::max()) ++layout.version;
  layout.source_id = local_stamp_source(layout);
}

}  // namespace pondrel::screen_layout
