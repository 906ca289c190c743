#include "gui/layout_drag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/log.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/preview.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/settle.hpp"
#include "screen_layout/wide_geometry.hpp"

namespace pondrel::gui {

namespace {

using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;

const log::Logger kLayoutDragLog("pondrel::gui_app");

constexpr auto kDragGuard = std::chrono::milliseconds(2000);

// Base plus a rounded offset, kept within the i32 range: a screen a peer
// put near the plane's edge must not wrap round when dragged on.
std::int32_t offset_position(std::int32_t base, double delta) {
  const std::int64_t sum = std::int64_t{base} + round_to_i32(delta);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

const ScreenNode* find_by_key(const ScreenLayout& layout, const std::string& key) {
  auto it = std::find_if(layout.screens.begin(), layout.screens.end(),
                         [&](const ScreenNode& n) { return screen_layout::identity_key(n) == key; });
  return it != layout.screens.end() ? &*it : nullptr;
}

void clear_guard(GuiState& s) {
  s.layout_drag_active = false;
  s.layout_drag_since.reset();
}

// Where the grabbed screen goes with the pointer at (px, py).
std::pair<std::int32_t, std::int32_t> pointer_position(const PointerDrag& d, float px, float py) {
  return {round_to_i32((double{px} - d.origin_x) / d.zoom - d.grab_x),
          round_to_i32((double{py} - d.origin_y) / d.zoom - d.grab_y)};
}

// The drop that ends a drag at (x, y); false, with a warning, when the
// layout refused it and nothing is to be published. The pointer can carry a
// tile past the plane's end (a screen a peer put near it, a preview zoomed
// far out), and the drop takes no spot where the screen would run off the
// plane: the screen stops at the end, as a drag's position already stops at
// the end of the i32 range.
bool drop_dragged_screen(ScreenLayout& layout, const screen_layout::ScreenNodeId& id, std::int32_t x, std::int32_t y,
                         const Clock& clock) {
  const ScreenNode* node = screen_layout::find_screen_node(layout.screens, id);
  if (node == nullptr) return true;
  const screen_layout::LayoutBox size = screen_layout::box_of(*node);
  const screen_layout::LayoutPoint at = screen_layout::onto_plane({x, y}, size.w, size.h);
  const Result<void> dropped = screen_layout::drop_screen_node(layout, id, static_cast<std::int32_t>(at.x),
                                                               static_cast<std::int32_t>(at.y), clock);
  if (!dropped) kLayoutDragLog.warn("[gui:app] drop refused: {}", dropped.error().text);
  return dropped.has_value();
}

void commit_dragged_layout(const LayoutEditorDeps& deps, const std::string& key, bool finished, float dx, float dy) {
  if (deps.view == nullptr) return;
  const Clock& clock = deps.now_clock();
  const UiTexts& texts = localized_texts(selected_language(*deps.view));
  ScreenLayout layout;
  DragBase base;
  bool dropped = true;
  {
    auto s = deps.state->lock();
    s->layout_drag_active = !finished;
    s->layout_drag_since = clock.now();
    if (!s->status) return;
    layout = s->status->layout;
    const ScreenNode* node = find_by_key(layout, key);
    if (node == nullptr) return;
    auto it = s->drag_bases.find(key);
    if (it == s->drag_bases.end()) {
      const PreviewTransform t = layout_preview_geometry(layout.screens, texts);
      it = s->drag_bases.emplace(key, DragBase{node->x, node->y, t.origin_x, t.origin_y, t.zoom}).first;
    }
    base = it->second;
    const screen_layout::ScreenNodeId id = node->id;
    const std::int32_t x = offset_position(base.base_x, double{dx} / base.zoom);
    const std::int32_t y = offset_position(base.base_y, double{dy} / base.zoom);
    if (finished) {
      clear_guard(*s);
      dropped = drop_dragged_screen(layout, id, x, y, clock);
      s->drag_bases.erase(key);
    } else {
      screen_layout::move_screen_node(layout, id, x, y, clock);
    }
    s->status->layout = layout;
  }
  if (!finished) {
    refresh_layout_preview_fixed(deps, layout, {base.origin_x, base.origin_y, base.zoom});
    return;
  }
  refresh_layout_preview(deps, layout);
  if (!dropped) return;
  publish_layout(deps, layout, "commit dragged layout", [&] {
    kLayoutDragLog.warn("[gui:app] commit dragged layout key={} screens={} deleted={} recent={}", key, layout.screens.size(),
              layout.deleted.size(), restorable_screens(layout).size());
  });
}

}  // namespace

std::int32_t round_to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

bool drag_guard_in_force(const GuiState& state, Clock::Instant now) {
  return state.layout_drag_since && now - *state.layout_drag_since <= kDragGuard;
}

bool layout_drag_in_progress(const GuiState& state) {
  return state.layout_drag_active || state.pointer_drag || !state.drag_bases.empty();
}

bool hold_dragged_layout(GuiState& state, std::optional<core_ipc::CoreStatus>& reported, Clock::Instant now) {
  const bool dragging = layout_drag_in_progress(state);
  if (!dragging) return false;
  if (drag_guard_in_force(state, now)) {
    if (reported && state.status) reported->layout = state.status->layout;
    return true;
  }
  kLayoutDragLog.warn("[gui:app] clearing stale drag guard so remote layout can refresh");
  clear_guard(state);
  state.pointer_drag.reset();
  state.drag_bases.clear();
  return false;
}

void tile_drag_started(const LayoutEditorDeps& deps, const std::string& key) {
  auto s = deps.state->lock();
  s->layout_drag_active = true;
  s->layout_drag_since = deps.now_clock().now();
  s->drag_bases.erase(key);
}

void tile_drag_moved(const LayoutEditorDeps& deps, const std::string& key, float dx, float dy) {
  commit_dragged_layout(deps, key, false, dx, dy);
}

void tile_drag_finished(const LayoutEditorDeps& deps, const std::string& key, float dx, float dy) {
  commit_dragged_layout(deps, key, true, dx, dy);
}

void screen_tile_settle_requested(const LayoutEditorDeps& deps, const std::string& key) {
  if (deps.view == nullptr) return;
  const Clock& clock = deps.now_clock();
  ScreenLayout layout;
  {
    auto s = deps.state->lock();
    if (!s->status) return;
    layout = s->status->layout;
    const ScreenNode* node = find_by_key(layout, key);
    if (node == nullptr) return;
    const screen_layout::ScreenNodeId id = node->id;  // the settle reorders the list
    clear_guard(*s);
    s->drag_bases.erase(key);
    if (s->pointer_drag && s->pointer_drag->key == key) s->pointer_drag.reset();
    screen_layout::settle_layout(layout, id, clock);
    s->status->layout = layout;
  }
  refresh_layout_preview(deps, layout);
  publish_layout(deps, layout, "settle screen tile");
}

void screen_tile_clicked(const LayoutEditorDeps& deps, float px, float py, float wx, float wy, int kind) {
  if (deps.view == nullptr) return;
  MainWindowView& view = *deps.view;
  view.set_flag(MainFlag::tile_dragging, false);
  view.set_string(MainString::dragged_tile_key, "");
  view.set_length(MainLength::drag_offset_x, 0);
  view.set_length(MainLength::drag_offset_y, 0);
  view.set_flag(MainFlag::machine_details_open, false);
  const UiTexts& texts = localized_texts(selected_language(view));
  std::optional<ScreenNode> details;
  std::optional<std::string> dragged;
  {
    auto s = deps.state->lock();
    s->pointer_drag.reset();
    clear_guard(*s);
    if (!s->status) return;
    const ScreenLayout& layout = s->status->layout;
    const PreviewTransform t = layout_preview_geometry(layout.screens, texts);
    // The tile drawn last lies on top, so it is hit first.
    auto hit = std::find_if(layout.screens.rbegin(), layout.screens.rend(), [&](const ScreenNode& n) {
      const TileRect r = screen_node_visual_rect(t, n);
      return px >= r.x && px <= r.x + r.width && py >= r.y && py <= r.y + r.height;
    });
    if (hit == layout.screens.rend()) return;
    const ScreenNode& node = *hit;
    const TileRect r = screen_node_visual_rect(t, node);
    const float right = r.x + r.width;
    const bool gear = py >= r.y + 8 && px >= right - 32 && px <= right - 8 && py <= r.y + 32;
    if (kind == 2 || gear) {
      details = node;
    } else if (kind == 1) {
      const std::string key = screen_layout::identity_key(node);
      s->pointer_drag = PointerDrag{key,
                                    node.id,
                                    static_cast<float>((double{px} - t.origin_x) / t.zoom - node.x),
                                    static_cast<float>((double{py} - t.origin_y) / t.zoom - node.y),
                                    t.origin_x,
                                    t.origin_y,
                                    t.zoom};
      s->drag_bases[key] = DragBase{node.x, node.y, t.origin_x, t.origin_y, t.zoom};
      s->layout_drag_active = true;
      s->layout_drag_since = deps.now_clock().now();
      dragged = key;
    }
  }
  if (details) {
    show_screen_node_details(view, *details, deps.local_ip ? deps.local_ip() : cached_local_ip());
    view.set_length(MainLength::machine_details_x, std::max(double{wx} + 8, 16.0));
    view.set_length(MainLength::machine_details_y, std::max(double{wy} + 8, 52.0));
    view.set_flag(MainFlag::machine_details_open, true);
  }
  if (dragged) {
    view.set_flag(MainFlag::tile_dragging, true);
    view.set_string(MainString::dragged_tile_key, *dragged);
  }
}

void layout_pointer_moved(const LayoutEditorDeps& deps, float px, float py) {
  if (deps.view == nullptr) return;
  const Clock& clock = deps.now_clock();
  ScreenLayout layout;
  PointerDrag drag;
  {
    auto s = deps.state->lock();
    s->layout_drag_since = clock.now();
    if (!s->pointer_drag || !s->status) return;
    drag = *s->pointer_drag;
    layout = s->status->layout;
    const auto [x, y] = pointer_position(drag, px, py);
    screen_layout::move_screen_node(layout, drag.node, x, y, clock);
    s->status->layout = layout;
  }
  refresh_layout_preview_fixed(deps, layout, {drag.origin_x, drag.origin_y, drag.zoom});
}

void pointer_layout_committed(const LayoutEditorDeps& deps, float px, float py) {
  if (deps.view == nullptr) return;
  const Clock& clock = deps.now_clock();
  ScreenLayout layout;
  bool dropped = true;
  {
    auto s = deps.state->lock();
    clear_guard(*s);
    std::optional<PointerDrag> drag = std::exchange(s->pointer_drag, std::nullopt);
    if (!drag) return;
    s->drag_bases.erase(drag->key);
    if (!s->status) return;
    layout = s->status->layout;
    const auto [x, y] = pointer_position(*drag, px, py);
    dropped = drop_dragged_screen(layout, drag->node, x, y, clock);
    s->status->layout = layout;
  }
  refresh_layout_preview(deps, layout);
  if (!dropped) return;
  publish_layout(deps, layout, "commit pointer-dragged layout", [&] {
    kLayoutDragLog.warn("[gui:app] commit pointer-dragged layout screens={} deleted={} recent={}", layout.screens.size(),
              layout.deleted.size(), restorable_screens(layout).size());
  });
}

}  // namespace pondrel::gui
