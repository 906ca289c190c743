#include <cmath>

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "input/describe.hpp"
#include "input/routing.hpp"

namespace pondrel::input {

namespace {

const log::Logger kPointerRouteLog("pondrel::input");

std::string motion_text(const PointerMotion& m) {
  return m.present ? fmt::format("delta=({:.2f},{:.2f})", m.dx, m.dy) : std::string("delta=none");
}

std::string warp_text(const std::optional<Point>& w) {
  return w ? fmt::format("warp=({:.1f},{:.1f})", w->x, w->y) : std::string("warp=none");
}

std::string first_item_text(const std::vector<RouteItem>& items) {
  if (items.empty()) return "target=local msg=none";
  return fmt::format("target={} msg={}", debug_optional(items[0].target), describe_input_event(items[0].message));
}

wire::Message mouse_move(std::pair<std::int32_t, std::int32_t> raw) {
  wire::MouseMove m;
  m.dx = raw.first;
  m.dy = raw.second;
  return m;
}

bool has_held_input(const InputRouteState& s) { return !s.held_buttons.empty() || !s.held_keys.empty(); }

// Where a pointer entering `to` across `edge` from `from` lands, in layout
// coordinates: a little inside the entry edge, at the mapped position along it.
Point entry_point(const ScreenNode& from, const ScreenNode& to, Edge edge, double along) {
  double fw = logical_width(from), fh = logical_height(from);
  double tw = logical_width(to), th = logical_height(to);
  switch (edge) {
    case Edge::Right: return {to.x + inset(tw), map_axis(from.y, to.y, fh, th, along)};
    case Edge::Left: return {to.x + std::max(tw - 1, 0.0) - inset(tw), map_axis(from.y, to.y, fh, th, along)};
    case Edge::Bottom: return {map_axis(from.x, to.x, fw, tw, along), to.y + inset(th)};
    case Edge::Top: return {map_axis(from.x, to.x, fw, tw, along), to.y + std::max(th - 1, 0.0) - inset(th)};
  }
  return {};
}

// Where a motion from `from` puts the local pointer: on the local screen.
Point moved_by(const InputRouteState& s, Point from, double dx, double dy) {
  Point p{std::max(from.x + dx, 0.0), std::max(from.y + dy, 0.0)};
  if (const ScreenNode* local = local_node(s)) {
    p.x = std::min(p.x, std::max(static_cast<double>(local->width) - 1, 0.0));
    p.y = std::min(p.y, std::max(static_cast<double>(local->height) - 1, 0.0));
  }
  return p;
}

std::optional<Edge> local_edge(double x, double y, double dx, double dy, double w, double h) {
  if (dx > 0 && x >= w - kEdgeMargin) return Edge::Right;
  if (x <= kEdgeMargin && dx < 0) return Edge::Left;
  if (dy > 0 && y >= h - kEdgeMargin) return Edge::Bottom;
  if (y <= kEdgeMargin && dy < 0) return Edge::Top;
  // Pressed against an edge without moving along that axis.
  if (x <= kEdgeMargin && std::abs(dx) < kStillness) return Edge::Left;
  if (std::abs(dx) < kStillness && x >= w - kEdgeMargin) return Edge::Right;
  if (y <= kEdgeMargin && std::abs(dy) < kStillness) return Edge::Top;
  if (std::abs(dy) < kStillness && y >= h - kEdgeMargin) return Edge::Bottom;
  return std::nullopt;
}

RouteOutcome local_crossing(InputRouteState& s, double x, double y, double dx, double dy) {
  RouteOutcome out;
  const ScreenNode* local = local_node(s);
  if (local == nullptr) return out;
  double w = local->width, h = local->height;
  auto edge = local_edge(x, y, dx, dy, w, h);
  if (!edge) return out;
  double axis = (*edge == Edge::Left || *edge == Edge::Right)
                    ? local->y + to_logical_offset(local->height, local->scale_milli, y)
                    : local->x + to_logical_offset(local->width, local->scale_milli, x);
  if (has_held_input(s)) {
    if (should_log_notice(s, ScreenNodeId::local(), *edge))
      kPointerRouteLog.info("[switch:block] local edge={} local=({:.1f},{:.1f}) reason=held_input", edge_name(*edge), x, y);
    return out;
  }
  const ScreenNode* target = find_neighbour_screen(s.layout.screens, ScreenNodeId::local(), *edge, axis);
  if (target == nullptr) {
    if (should_log_notice(s, ScreenNodeId::local(), *edge))
      kPointerRouteLog.info("[switch:edge] local edge={} local=({:.1f},{:.1f}) axis={:.1f} no_enabled_online_target",
                edge_name(*edge), x, y, axis);
    return out;
  }
  // Copies: the switch below may not move nodes, but the layout is the
  // state's and this keeps the references plainly valid.
  const ScreenNode t = *target;
  const ScreenNode l = *local;
  kPointerRouteLog.info("[switch:start] local -> {} edge={} local=({:.1f},{:.1f}) axis={:.1f} local_size={}x{} target_rect=({},{} {}x{})",
            screen_text(t.id), edge_name(*edge), x, y, axis, l.width, l.height, t.x, t.y, t.width, t.height);
  Point entry = entry_point(l, t, *edge, axis);

  auto released = release_held_input(s, "local_to_peer_switch");
  set_active_screen(s, t.id, true);
  s.source_device = l.device_id;
  s.remote_pos = entry;
  Point c = local_screen_center(s.layout.screens);
  s.park_pos = c;
  s.last_local_pos = c;
  s.switch_origin = {x, y};
  s.switch_grace_until = s.clock->now() + kSwitchGrace;
  // The parking warp places the pointer: what was gathered went into the
  // crossing.
  s.gathered = {};

  auto raw = to_screen_raw_point(t, entry.x, entry.y);
  kPointerRouteLog.info("[switch:send] local -> {} event=MouseMove{{dx:{},dy:{}}} remote_world=({:.1f},{:.1f}) warp_local=({:.1f},{:.1f})",
            screen_text(t.id), raw.first, raw.second, entry.x, entry.y, c.x, c.y);
  out.items = std::move(released);
  if (auto focus = focus_broadcast_item(s, t.id, entry.x, entry.y)) out.items.push_back(std::move(*focus));
  out.items.push_back(item_to(t, mouse_move(raw)));
  out.warp = c;
  return out;
}

}  // namespace

bool should_log_notice(InputRouteState& s, const ScreenNodeId& screen, Edge edge) {
  auto now = s.clock->now();
  auto code = static_cast<std::uint8_t>(edge);
  if (s.last_notice && s.last_notice->screen == screen && s.last_notice->edge == code &&
      now - s.last_notice->at < kNoticeThrottle)
    return false;
  s.last_notice = EdgeNotice{screen, code, now};
  return true;
}

RouteOutcome route_remote_pointer_move(InputRouteState& s, const ScreenNodeId& target_id, double dx, double dy) {
  RouteOutcome out;
  const ScreenNode* found = find_node(s, target_id);
  if (found == nullptr) {
    // The screen left the layout: the next event that passes locally
    // announces the local focus and resets the rest.
    s.active_screen = ScreenNodeId::local();
    return out;
  }
  // Read in place (nothing here changes the layout): a copy per move
  // would cost the allocations of its texts.
  const ScreenNode& t = *found;
  Point anchor = s.park_pos ? *s.park_pos : local_screen_center(s.layout.screens);

  float gx = 1, gy = 1;
  if (const ScreenNode* l = local_node(s)) {
    auto span = [](std::uint32_t raw, std::uint32_t scale) {
      float sc = static_cast<float>(std::clamp<std::uint32_t>(scale, 250, 8000));
      return std::max(static_cast<float>(std::max<std::uint32_t>(raw, 1)) / (sc / 1000.0f), 1.0f);
    };
    gx = span(t.width, t.scale_milli) / span(l->width, l->scale_milli);
    gy = span(t.height, t.scale_milli) / span(l->height, l->scale_milli);
  }
  if (std::abs(dy * gy) < kStillness && std::abs(dx * gx) < kStillness) return out;

  Point current = s.remote_pos ? *s.remote_pos : Point{t.x + 1.0, t.y + 1.0};
  double nx = dx * gx + current.x, ny = dy * gy + current.y;
  double tw = logical_width(t), th = logical_height(t);

  if (has_held_input(s)) {
    if (auto hit = classify_point(t, nx, ny); hit && should_log_notice(s, t.id, hit->edge))
      kPointerRouteLog.info("[switch:block] {} edge={} next_world=({:.1f},{:.1f}) reason=held_input", screen_text(t.id),
                edge_name(hit->edge), nx, ny);
  } else if (auto hit = classify_point(t, nx, ny)) {
    if (const ScreenNode* next = find_neighbour_screen(s.layout.screens, t.id, hit->edge, hit->axis)) {
      const ScreenNode o = *next;
      kPointerRouteLog.info("[switch:start] {} -> {} edge={} next_world=({:.1f},{:.1f}) source_rect=({},{} {}x{})", screen_text(t.id),
                screen_text(o.id), edge_name(hit->edge), nx, ny, t.x, t.y, t.width, t.height);
      if (o.id.is_local()) {
        double lw = logical_width(o), lh = logical_height(o);
        double along_y = map_axis(t.y, o.y, th, lh, ny) - o.y;
        double along_x = map_axis(t.x, o.x, tw, lw, nx) - o.x;
        double w = o.width, h = o.height;
        Point p;
        switch (hit->edge) {
          case Edge::Right: p = {inset(w), to_raw_offset(o.height, o.scale_milli, along_y)}; break;
          case Edge::Left: p = {std::max(w - 1, 0.0) - inset(w), to_raw_offset(o.height, o.scale_milli, along_y)}; break;
          case Edge::Bottom: p = {to_raw_offset(o.width, o.scale_milli, along_x), inset(h)}; break;
          case Edge::Top: p = {to_raw_offset(o.width, o.scale_milli, along_x), std::max(h - 1, 0.0) - inset(h)}; break;
        }
        out.items = release_held_input(s, "screen_switch");
        set_active_screen(s, ScreenNodeId::local(), false);
        s.source_device = o.device_id;
        s.remote_pos.reset();
        s.park_pos.reset();
        s.last_local_pos = p;
        s.switch_grace_until.reset();
        s.gathered = {};
        kPointerRouteLog.info("[switch:send] {} -> local event=None warp_local=({:.1f},{:.1f})", screen_text(t.id), p.x, p.y);
        if (auto focus = focus_broadcast_item(s, ScreenNodeId::local(), p.x, p.y)) out.items.push_back(std::move(*focus));
        out.warp = p;
        return out;
      }
      Point entry = entry_point(t, o, hit->edge, (hit->edge == Edge::Left || hit->edge == Edge::Right) ? ny : nx);
      Point c = local_screen_center(s.layout.screens);
      out.items = release_held_input(s, "screen_switch");
      set_active_screen(s, o.id, true);
      s.source_device = local_screen_device_id(s.layout.screens);
      s.park_pos = anchor;
      s.remote_pos = entry;
      s.last_local_pos = c;
      s.switch_grace_until.reset();
      auto raw = to_screen_raw_point(o, entry.x, entry.y);
      kPointerRouteLog.info("[switch:send] {} -> {} event=MouseMove{{dx:{},dy:{}}} remote_world=({:.1f},{:.1f}) warp_local=({:.1f},{:.1f})",
                screen_text(t.id), screen_text(o.id), raw.first, raw.second, entry.x, entry.y, c.x, c.y);
      if (auto focus = focus_broadcast_item(s, o.id, entry.x, entry.y)) out.items.push_back(std::move(*focus));
      out.items.push_back(item_to(o, mouse_move(raw)));
      out.warp = c;
      return out;
    }
  }

  // Stay on the target: clamp to its rectangle and park the local cursor.
  Point clamped{std::clamp(nx, static_cast<double>(t.x), t.x + tw - 1),
                std::clamp(ny, static_cast<double>(t.y), t.y + th - 1)};
  s.remote_pos = clamped;
  s.last_local_pos = anchor;
  out.items.push_back(item_to(t, mouse_move(to_screen_raw_point(t, clamped.x, clamped.y))));
  out.warp = anchor;
  return out;
}

RouteOutcome route_pointer_move(InputRouteState& s, double x, double y, const PointerMotion& motion,
                                const MoveTiming& when) {
  bool was_local = s.active_screen.is_local();
  RouteOutcome out;
  // Made before one of this core's warps took effect and read after it: on
  // the local screen its motion counts, from where routing has the pointer
  // (from the point of the warp that placed it, for the first such move),
  // and that warp overwrote it on the system's pointer. The motion is
  // gathered, to go back on the pointer once every such move has been
  // read, not with a warp a move. Without motion it moves nothing (a warp's
  // echo among them), crosses no edge and claims nothing.
  const bool overtaken = was_local && when.overtaken && motion.present;
  const bool overtaken_still =
      overtaken && std::abs(motion.moved_dx) < kStillness && std::abs(motion.moved_dy) < kStillness;
  Point gathered_step;
  if (overtaken && !overtaken_still) {
    Point from = s.last_local_pos.value_or(Point{x, y});
    if (when.overtaken->placed_at && when.overtaken->warp != s.gathered.placed_by) {
      // The first move this warp overwrote: what earlier ones gathered is
      // spent, as the warp placed the pointer anew.
      s.gathered = GatheredMotion{when.overtaken->warp, {}};
      from = *when.overtaken->placed_at;
    }
    Point p = moved_by(s, from, motion.moved_dx, motion.moved_dy);
    gathered_step = {p.x - from.x, p.y - from.y};
    x = p.x;
    y = p.y;
  } else if (was_local && (when.short_by.x != 0 || when.short_by.y != 0)) {
    // The system placed it before the warp that puts gathered motion back
    // took effect, so it stands that much further on.
    Point p = moved_by(s, Point{x, y}, when.short_by.x, when.short_by.y);
    x = p.x;
    y = p.y;
  }
  if (overtaken_still) {
    // Nothing to do.
  } else if (!s.last_local_pos) {
    s.last_local_pos = Point{x, y};
  } else if (!motion.present && std::abs(x - s.last_local_pos->x) < kStillness &&
             std::abs(y - s.last_local_pos->y) < kStillness) {
    // Not moved: nothing to do.
  } else if (!was_local && motion.present) {
    out = route_remote_pointer_move(s, s.active_screen, motion.dx, motion.dy);
  } else if (!was_local) {
    Point anchor = s.park_pos ? *s.park_pos : local_screen_center(s.layout.screens);
    auto distance = [&](Point p) { return std::hypot(x - p.x, y - p.y); };
    if (s.switch_grace_until && when.made <= *s.switch_grace_until &&
        distance(anchor) > distance(s.switch_origin)) {
      // A late event from before the parking warp.
      out.warp = anchor;
    } else {
      s.switch_grace_until.reset();
      out = route_remote_pointer_move(s, s.active_screen, x - anchor.x, y - anchor.y);
    }
  } else {
    double dx = overtaken ? motion.moved_dx : x - s.last_local_pos->x;
    double dy = overtaken ? motion.moved_dy : y - s.last_local_pos->y;
    s.last_local_pos = Point{x, y};
    out = local_crossing(s, x, y, dx, dy);
    if (overtaken && !out.warp) {
      s.gathered.motion.x += gathered_step.x;
      s.gathered.motion.y += gathered_step.y;
      out.gathered = true;
    }
  }

  out.pass_local = was_local && s.active_screen.is_local() && out.items.empty();
  if (out.pass_local && !overtaken_still) {
    if (auto focus = focus_local(s, x, y)) out.items.push_back(std::move(*focus));
  }
  // Every move passes here: its texts are made only for a log that shows them.
  if (kPointerRouteLog.enabled(log::Level::Info))
    kPointerRouteLog.info("[input:route:mouse] raw=({:.1f},{:.1f}) {} routed_events={} pass_local={} {} first={}", x,
                          y, motion_text(motion), out.items.size(), out.pass_local, warp_text(out.warp),
                          first_item_text(out.items));
  return out;
}

}  // namespace pondrel::input
