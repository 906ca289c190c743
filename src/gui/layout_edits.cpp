#include "gui/layout_edits.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/log.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"

namespace pondrel::gui {

namespace {

using screen_layout::box_at;
using screen_layout::box_centre;
using screen_layout::box_of;
using screen_layout::boxes_intersect;
using screen_layout::dist2;
using screen_layout::LayoutBox;
using screen_layout::LayoutPoint;
using screen_layout::onto_plane;
using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;

const log::Logger kLayoutEditsLog("pondrel::gui_app");

constexpr std::string_view kApplyFailure = "apply screen layout";

std::optional<ScreenLayout> reported_layout(const LayoutEditorDeps& deps) {
  auto s = deps.state->lock();
  if (!s->status) return std::nullopt;
  return s->status->layout;
}

template <class Nodes>
auto find_key(Nodes& nodes, const std::string& key) {
  return std::find_if(nodes.begin(), nodes.end(),
                      [&](const ScreenNode& n) { return screen_layout::identity_key(n) == key; });
}

bool overlaps_any(const ScreenLayout& layout, const LayoutBox& box) {
  return std::any_of(layout.screens.begin(), layout.screens.end(),
                     [&](const ScreenNode& s) { return boxes_intersect(box_of(s), box); });
}

// The free place nearest the local screen among six beside every screen
// (the local one's first); failing that, a walk down columns to the right
// of the local screen.
LayoutPoint restore_position(const ScreenLayout& layout, const ScreenNode& local, std::int64_t w, std::int64_t h) {
  const LayoutBox l = box_of(local);
  const LayoutPoint local_centre = box_centre(l);
  std::vector<const ScreenNode*> around{&local};
  for (const ScreenNode& s : layout.screens)
    if (&s != &local) around.push_back(&s);
  std::vector<std::pair<LayoutPoint, std::uint64_t>> cands;
  for (const ScreenNode* s : around) {
    const LayoutBox b = box_of(*s);
    for (LayoutPoint p : {LayoutPoint{b.x + b.w, b.y}, LayoutPoint{b.x - w, b.y}, LayoutPoint{b.x, b.y + b.h},
                          LayoutPoint{b.x, b.y - h}, LayoutPoint{b.x + b.w, b.y + b.h - h},
                          LayoutPoint{b.x - w, b.y + b.h - h}}) {
      p = onto_plane(p, w, h);
      cands.emplace_back(p, dist2(box_centre(box_at(p, w, h)), local_centre));
    }
  }
  std::stable_sort(cands.begin(), cands.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  cands.erase(std::unique(cands.begin(), cands.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              cands.end());
  for (const auto& c : cands)
    if (!overlaps_any(layout, box_at(c.first, w, h))) return c.first;

  LayoutPoint p = onto_plane({l.x + l.w, l.y}, w, h);
  const std::size_t tests = layout.screens.size() + 8;
  for (std::size_t i = 0; i < tests; ++i) {
    if (!overlaps_any(layout, box_at(p, w, h))) return p;
    p.y += 96;
    if (p.y > l.y + l.h + 384) {
      p.y = l.y;
      p.x += 160;
    }
    p = onto_plane(p, w, h);
  }
  return p;
}

}  // namespace

bool set_screen_enabled(ScreenLayout& layout, const screen_layout::ScreenNodeId& id, bool enabled,
                        const Clock& clock) {
  const std::uint64_t source = screen_layout::local_stamp_source(layout);
  ScreenNode* node = screen_layout::find_screen_node(layout.screens, id);
  if (node == nullptr || node->enabled == enabled) return false;
  node->enabled = enabled;
  if (source != 0) node->enabled_source_id = source;
  node->enabled_version = screen_layout::next_version(node->enabled_version, clock);
  return true;
}

void apply_screen_layout(const LayoutEditorDeps& deps, const std::string& key) {
  auto layout = reported_layout(deps);
  if (!layout) return;
  ScreenLayout& l = *layout;
  std::optional<ScreenNode> node;
  if (auto it = find_key(l.deleted, key); it != l.deleted.end()) {
    node = *it;
    l.deleted.erase(it);
  } else if (auto r = find_key(l.recent, key); r != l.recent.end()) {
    node = *r;
  }
  if (!node) return;
  const bool on_screen = find_key(l.screens, key) != l.screens.end() ||
                         screen_layout::find_screen_node(l.screens, node->id) != nullptr;
  if (!on_screen) {
    screen_layout::stamp_node_geometry(*node, screen_layout::local_stamp_source(l), deps.now_clock());
    if (const ScreenNode* local = screen_layout::find_local_node(l.screens)) {
      const LayoutBox size = box_of(*node);
      const LayoutPoint p = restore_position(l, *local, size.w, size.h);
      node->x = static_cast<std::int32_t>(p.x);
      node->y = static_cast<std::int32_t>(p.y);
    }
    l.screens.push_back(std::move(*node));
    std::erase_if(l.deleted, [&](const ScreenNode& d) {
      return find_key(l.screens, screen_layout::identity_key(d)) != l.screens.end();
    });
    screen_layout::dedupe_deleted_screen_nodes(l);
  }
  publish_layout(deps, l, kApplyFailure);
}

void remove_screen(const LayoutEditorDeps& deps, const std::string& key) {
  auto layout = reported_layout(deps);
  if (!layout) return;
  auto it = find_key(layout->screens, key);
  if (it == layout->screens.end() || it->id.is_local()) return;
  ScreenNode node = std::move(*it);
  layout->screens.erase(it);
  screen_layout::stamp_node_geometry(node, screen_layout::local_stamp_source(*layout), deps.now_clock());
  screen_layout::remember_recent_node(*layout, node);
  screen_layout::remember_deleted_node(*layout, std::move(node));
  publish_layout(deps, *layout, kApplyFailure);
}

void compact_layout(const LayoutEditorDeps& deps) {
  auto layout = reported_layout(deps);
  if (!layout || !screen_layout::compact_screen_layout(*layout, deps.now_clock(), screen_layout::Placer::User)) return;
  publish_layout(deps, *layout, kApplyFailure);
}

void set_machine_sharing(const LayoutEditorDeps& deps, const std::string& key, bool enabled) {
  auto layout = reported_layout(deps);
  if (!layout) return;
  auto it = find_key(layout->screens, key);
  if (it == layout->screens.end()) return;
  const screen_layout::ScreenNodeId id = it->id;
  if (set_screen_enabled(*layout, id, enabled, deps.now_clock())) publish_layout(deps, *layout, kApplyFailure);
  if (!id.is_local()) return;
  if (deps.apply_sharing_state) deps.apply_sharing_state(enabled);
  const Result<void> sent = send_to_core(deps, core_ipc::SetSharing{enabled});
  if (!sent) kLayoutEditsLog.warn("[gui:app] failed to send sharing command: {}", sent.error().text);
}

}  // namespace pondrel::gui
