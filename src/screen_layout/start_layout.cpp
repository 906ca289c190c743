#include "screen_layout/start_layout.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/share_state.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {

namespace {

// A node without a geometry source gets the hash of its own device id, and
// its sharing state the same when that has no source either.
void fill_missing_sources(ScreenNode& node) {
  if (node.geometry_source_id != 0) return;
  node.geometry_source_id = device_id_hash(node.device_id.value_or(""));
  if (node.enabled_source_id == 0) node.enabled_source_id = node.geometry_source_id;
}

void drop_local(ScreenNodes& nodes) {
  std::erase_if(nodes, [](const ScreenNode& n) { return n.id.is_local(); });
}

}  // namespace

ScreenLayout default_screen_layout(std::uint32_t width, std::uint32_t height, const Clock& clock) {
  ScreenLayout layout;
  layout.version = kStartLayoutVersion;
  layout.source_id = 0;
  layout.screens.push_back(new_local_screen_node(width, height, clock));
  return layout;
}

void set_local_screen_size(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                           const Clock& clock) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  ScreenNode* local = find_local_node(layout.screens);
  if (local == nullptr) return;
  if (local->width == width && local->height == height && local->scale_milli == 1000) return;
  local->width = width;
  local->height = height;
  local->scale_milli = 1000;
  stamp_node_geometry(*local, local_stamp_source(layout), clock);
}

void normalise_start_layout(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                            const std::string& device_id, const Clock& clock) {
  if (!stored_version_within_reach(layout.version, clock)) layout.version = kStartLayoutVersion;
  for (ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (ScreenNode& node : *list)
      if (!stored_version_within_reach(node.geometry_version, clock)) node.geometry_version = 0;
  bool local_seen = false;
  std::erase_if(layout.screens, [&](const ScreenNode& n) {
    if (!n.id.is_local()) return false;
    if (local_seen) return true;
    local_seen = true;
    return false;
  });
  drop_local(layout.deleted);
  drop_local(layout.recent);
  if (!local_seen) layout.screens.insert(layout.screens.begin(), new_local_screen_node(width, height, clock));
  ScreenNode* local = find_local_node(layout.screens);
  local->device_id = device_id;

  set_local_screen_size(layout, width, height, clock);

  local->online = true;
  fill_missing_sources(*local);
  if (layout.source_id == 0) layout.source_id = local->geometry_source_id;

  for (ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent}) {
    for (ScreenNode& node : *list) {
      fill_missing_sources(node);
      if (!node.id.is_local()) node.online = false;
    }
  }

  prune_deleted_screen_nodes(layout);
  dedupe_recent_screen_nodes(layout);
  compact_screen_layout(layout, clock);
}

void prepare_start_layout(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                          const std::string& machine_name, const std::string& device_id, const Clock& clock) {
  normalise_start_layout(layout, width, height, device_id, clock);
  ScreenNode* local = find_local_node(layout.screens);
  if (!is_blank(machine_name) && machine_name != local->label) {
    local->label = machine_name;
    stamp_node_geometry(*local, local_stamp_source(layout), clock);
  }
  set_node_online(layout, ScreenNodeId::local(), false, clock);
  set_node_enabled(layout, ScreenNodeId::local(), false, clock);
  compact_screen_layout(layout, clock);
}

}  // namespace pondrel::screen_layout
