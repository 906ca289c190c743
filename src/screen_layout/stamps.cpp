#include "screen_layout/stamps.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "common/fnv.hpp"
#include "common/text.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::screen_layout {

std::uint64_t now_ms(const Clock& clock) {
  std::int64_t ms = clock.unix_millis();
  return ms < 0 ? 1 : static_cast<std::uint64_t>(ms);
}

std::uint64_t next_version(std::uint64_t version, const Clock& clock) {
  std::uint64_t bumped = version == std::numeric_limits<std::uint64_t>::max() ? version : version + 1;
  return std::max(now_ms(clock), bumped);
}

std::uint64_t edit_version(std::uint64_t version, const Clock& clock) {
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - version;
  return std::max(now_ms(clock), version + std::min(room, kEditLead));
}

namespace {

bool within(std::uint64_t version, std::uint64_t from, std::uint64_t reach) {
  return version <= from || version - from <= reach;
}

}  // namespace

bool version_within_reach(std::uint64_t version, const Clock& clock) {
  return within(version, now_ms(clock), kVersionReach);
}

bool version_taken(std::uint64_t version, std::uint64_t held, const Clock& clock) {
  return version_within_reach(version, clock) || within(version, held, kTakenLead);
}

bool stored_version_within_reach(std::uint64_t version, const Clock& clock) {
  return within(version, now_ms(clock), kStoredVersionReach);
}

void stamp_node_geometry(ScreenNode& node, std::uint64_t source, const Clock& clock) {
  if (source != 0) node.geometry_source_id = source;
  node.geometry_version = next_version(node.geometry_version, clock);
}

std::uint64_t device_id_hash(std::string_view device_id) {
  if (is_blank(device_id)) return 0;
  std::uint64_t h = fnv1a_64(device_id);
  return h == 0 ? 1 : h;
}

std::uint64_t layout_source_id(const ScreenLayout& layout) {
  if (layout.source_id != 0) return layout.source_id;
  const ScreenNode* local = find_local_node(layout.screens);
  if (local == nullptr) return 1;
  if (local->geometry_source_id != 0) return local->geometry_source_id;
  if (std::uint64_t h = device_id_hash(local->device_id.value_or("")); h != 0) return h;
  return 1;
}

std::uint64_t local_stamp_source(const ScreenLayout& layout) {
  std::uint64_t source = layout.source_id;
  if (const ScreenNode* local = find_local_node(layout.screens)) {
    if (std::uint64_t h = device_id_hash(local->device_id.value_or("")); h != 0)
      source = h;
    else if (local->geometry_source_id != 0)
      source = local->geometry_source_id;
  }
  return source == 0 ? 1 : source;
}

std::uint64_t core_stamp_source(const ScreenLayout& layout) {
  const std::uint64_t here = local_stamp_source(layout);
  const std::uint64_t source = device_id_hash("core:" + std::to_string(here));
  return source == here ? source ^ 1 : source;
}

std::uint64_t automatic_stamp_source(const ScreenLayout& layout, const ScreenNode& node) {
  const std::uint64_t here = local_stamp_source(layout);
  return node.geometry_source_id == here ? here : core_stamp_source(layout);
}

}  // namespace pondrel::screen_layout
