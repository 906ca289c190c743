#include "e2e/layout_agreement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace pondrel::e2e {

namespace {

const screen_layout::ScreenNode* node_of(const core_ipc::CoreStatus& st, const std::string& device) {
  for (const auto& n : st.layout.screens)
    if (n.device_id == device) return &n;
  return nullptr;
}

std::string name_of(const std::vector<Desk*>& desks, const std::string& device) {
  for (std::size_t i = 0; i < desks.size(); ++i)
    if (desks[i]->device_id == device) return std::string(1, static_cast<char>('A' + i));
  return device.empty() ? "-" : device;
}

std::string picture_text(const std::optional<Picture>& p, const std::vector<Desk*>& desks) {
  if (!p) return "(not every screen)";
  std::string out;
  for (const auto& [device, s] : *p) out += fmt::format(" {}=({}, {}) {}x{}", name_of(desks, device), s.x, s.y, s.w, s.h);
  return out;
}

// The desk the pointer of `d`'s user is on, while that user moves it (a desk
// also shows where another desk's user took the pointer).
std::optional<std::string> focus_of(const Desk& d) {
  auto st = read_status(d.m);
  if (!st || st->source_device != d.device_id) return std::nullopt;
  return st->focus_device.value_or("");
}

// Desktop positions: inside, then far beyond the edge.
std::pair<std::pair<int, int>, std::pair<int, int>> push_across(Side side, std::int32_t along) {
  switch (side) {
    case Side::Left: return {{1000, along}, {-5000, along}};
    case Side::Right: return {{1000, along}, {5000, along}};
    case Side::Up: return {{along, 500}, {along, -5000}};
    case Side::Down: return {{along, 500}, {along, 5000}};
  }
  return {};
}

}  // namespace

std::optional<Picture> picture_of(const Desk& viewer, const std::vector<Desk*>& desks) {
  auto st = read_status(viewer.m);
  if (!st || desks.empty()) return std::nullopt;
  const auto* first = node_of(*st, desks.front()->device_id);
  if (first == nullptr) return std::nullopt;
  Picture p;
  for (const Desk* d : desks) {
    const auto* n = node_of(*st, d->device_id);
    if (n == nullptr) return std::nullopt;
    p[d->device_id] = Spot{n->x - first->x, n->y - first->y, n->width, n->height};
  }
  return p;
}

bool desks_agree(const std::vector<Desk*>& desks, std::string* views) {
  std::vector<std::optional<Picture>> all;
  for (const Desk* d : desks) all.push_back(picture_of(*d, desks));
  if (views != nullptr) {
    views->clear();
    for (std::size_t i = 0; i < desks.size(); ++i)
      *views += name_of(desks, desks[i]->device_id) + ":" + picture_text(all[i], desks) + "\n";
  }
  return std::ranges::all_of(all, [&](const auto& p) { return p && *p == *all.front(); });
}

bool every_screen_up(const std::vector<Desk*>& desks) {
  return std::ranges::all_of(desks, [&](const Desk* viewer) {
    auto st = read_status(viewer->m);
    return st && std::ranges::all_of(desks, [&](const Desk* d) {
      const auto* n = node_of(*st, d->device_id);
      return n != nullptr && n->online && n->enabled;
    });
  });
}

std::optional<std::chrono::milliseconds> wait_for_agreement(const std::vector<Desk*>& desks,
                                                            std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  while (clock::now() - start < timeout) {
    if (!wait_until([&] { return desks_agree(desks); }, timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                       clock::now() - start)))
      return std::nullopt;
    const auto agreed = clock::now();
    if (!wait_until([&] { return !desks_agree(desks); }, std::chrono::seconds(1)))
      return std::chrono::duration_cast<std::chrono::milliseconds>(agreed - start);
  }
  return std::nullopt;
}

const char* side_name(Side s) {
  switch (s) {
    case Side::Left: return "left";
    case Side::Right: return "right";
    case Side::Up: return "up";
    case Side::Down: return "down";
  }
  return "?";
}

std::vector<Edge> edges_of(const std::vector<Desk*>& desks) {
  std::vector<Edge> out;
  if (desks.empty()) return out;
  auto p = picture_of(*desks.front(), desks);
  if (!p) return out;
  for (Desk* from : desks)
    for (Desk* to : desks) {
      if (from == to) continue;
      const Spot a = p->at(from->device_id);
      const Spot b = p->at(to->device_id);
      const auto aw = static_cast<std::int32_t>(a.w), ah = static_cast<std::int32_t>(a.h);
      const auto bw = static_cast<std::int32_t>(b.w), bh = static_cast<std::int32_t>(b.h);
      const std::int32_t y0 = std::max(a.y, b.y), y1 = std::min(a.y + ah, b.y + bh);
      const std::int32_t x0 = std::max(a.x, b.x), x1 = std::min(a.x + aw, b.x + bw);
      if (y0 < y1 && b.x == a.x + aw) out.push_back({from, to, Side::Right, (y0 + y1) / 2 - a.y});
      if (y0 < y1 && b.x + bw == a.x) out.push_back({from, to, Side::Left, (y0 + y1) / 2 - a.y});
      if (x0 < x1 && b.y == a.y + ah) out.push_back({from, to, Side::Down, (x0 + x1) / 2 - a.x});
      if (x0 < x1 && b.y + bh == a.y) out.push_back({from, to, Side::Up, (x0 + x1) / 2 - a.x});
    }
  return out;
}

namespace {

// The user on edge.from pushes the pointer across the edge: the desk it
// reached, by from's focus.
std::string cross(const Edge& edge, const std::vector<Desk*>& desks) {
  Desk& from = *edge.from;
  // The pointer came here: this desk knows it before its user moves it.
  if (!wait_until([&] {
        auto st = read_status(from.m);
        return st && st->focus_device == from.device_id;
      }))
    return "";
  const auto [inside, beyond] = push_across(edge.side, edge.along);
  from.m.sim({"move", std::to_string(inside.first), std::to_string(inside.second)});
  from.m.sim({"move", std::to_string(beyond.first), std::to_string(beyond.second)});
  std::string reached;
  wait_until(
      [&] {
        auto f = focus_of(from);
        if (!f || f->empty() || *f == from.device_id) return false;
        reached = *f;
        return true;
      },
      std::chrono::seconds(5));
  return reached.empty() ? "" : name_of(desks, reached);
}

Side opposite(Side s) {
  switch (s) {
    case Side::Left: return Side::Right;
    case Side::Right: return Side::Left;
    case Side::Up: return Side::Down;
    case Side::Down: return Side::Up;
  }
  return s;
}

struct Walk {
  const std::vector<Desk*>& desks;
  const std::vector<Edge>& edges;
  std::vector<Walked> out;
  std::vector<const Desk*> visited;
  std::vector<std::pair<const Desk*, const Desk*>> crossed;
  bool lost = false;  // the pointer is not where the walk left it

  bool crossed_to(const Edge& e, const Desk* expected) {
    out.push_back({e, cross(e, desks)});
    lost = out.back().reached != name_of(desks, expected->device_id);
    return !lost;
  }

  // The same edge seen from the other side.
  const Edge* back_of(const Edge& e) const {
    for (const Edge& b : edges)
      if (b.from == e.to && b.to == e.from && b.side == opposite(e.side)) return &b;
    return nullptr;
  }

  void from(Desk* d) {
    visited.push_back(d);
    for (const Edge& e : edges) {
      if (e.from != d || std::ranges::find(crossed, std::pair<const Desk*, const Desk*>{e.to, e.from}) != crossed.end() ||
          std::ranges::find(crossed, std::pair<const Desk*, const Desk*>{e.from, e.to}) != crossed.end())
        continue;
      crossed.emplace_back(e.from, e.to);
      if (!crossed_to(e, e.to)) return;
      if (std::ranges::find(visited, e.to) == visited.end()) from(e.to);
      const Edge* back = back_of(e);
      if (lost || back == nullptr || !crossed_to(*back, d)) return;
    }
  }
};

}  // namespace

std::vector<Walked> walk_every_edge(const std::vector<Desk*>& desks) {
  const auto edges = edges_of(desks);
  Walk walk{desks, edges, {}, {}, {}, false};
  if (!desks.empty()) walk.from(desks.front());
  return std::move(walk.out);
}

std::optional<core_ipc::ApplyLayout> placement(const Desk& gui, const std::vector<Placed>& spots) {
  auto st = read_status(gui.m);
  if (!st) return std::nullopt;
  auto layout = st->layout;
  for (auto& n : layout.screens)
    if (n.id.is_local()) n.enabled = true;
  for (const auto& s : spots) {
    auto it = std::ranges::find_if(layout.screens, [&](const auto& n) { return n.device_id == s.desk->device_id; });
    if (it == layout.screens.end()) return std::nullopt;
    it->x = s.x;
    it->y = s.y;
    it->enabled = true;
  }
  return core_ipc::ApplyLayout{layout};
}

bool shows_placed(const Desk& gui, const std::vector<Placed>& spots) {
  auto st = read_status(gui.m);
  if (!st) return false;
  return std::ranges::all_of(spots, [&](const Placed& s) {
    const auto* n = node_of(*st, s.desk->device_id);
    return n != nullptr && n->x == s.x && n->y == s.y;
  });
}

}  // namespace pondrel::e2e
