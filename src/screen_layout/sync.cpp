#include "screen_layout/sync.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "common/text.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/convert.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/start_layout.hpp"

namespace pondrel::screen_layout {

namespace {

const pondrel::log::Logger kSyncLog("pondrel::core");

std::vector<std::string> keys_of(const ScreenNodes& nodes) {
  std::vector<std::string> keys;
  keys.reserve(nodes.size());
  for (const auto& n : nodes) keys.push_back(identity_key(n));
  return keys;
}

bool is_local_screen(const wire::LayoutScreen& s) {
  return std::holds_alternative<wire::LayoutScreenId::Local>(s.id.value);
}

// The sharing flag with its stamp, as it travels between nodes.
struct Sharing {
  bool enabled = false;
  std::uint64_t version = 0;
  std::uint64_t source = 0;
};

Sharing sharing_of(const ScreenNode& n) { return {n.enabled, n.enabled_version, n.enabled_source_id}; }
Sharing sharing_of(const wire::LayoutScreen& s) { return {s.enabled, s.enabled_version, s.enabled_source_id}; }

bool is_newer(const Sharing& in, const ScreenNode& cur) {
  return stamp_is_newer(in.version, in.source, cur.enabled_version, cur.enabled_source_id);
}

void take_sharing(ScreenNode& n, const Sharing& s) {
  n.enabled = s.enabled;
  n.enabled_version = s.version;
  n.enabled_source_id = s.source;
}

// One received screen (not the anchor) in this machine's terms.
struct Incoming {
  ScreenNodeId id;
  SocketAddr addr;
  std::string device;
  std::string label;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t scale_milli = 1000;
};

Incoming incoming_identity(const wire::LayoutScreen& s, const RemoteLayout& ev) {
  Incoming in;
  if (const auto* p = std::get_if<wire::LayoutScreenId::Peer>(&s.id.value)) {
    in.addr = p->addr;
    in.device = s.device_id.value_or(p->device_id);
    in.label = s.label.empty() ? socket_addr_label(p->addr) : s.label;
  } else {
    in.addr = ev.addr;
    in.device = ev.device_id;
    in.label = is_blank(s.label) ? socket_addr_label(ev.addr) : s.label;
  }
  in.id = ScreenNodeId::peer(in.addr);
  return in;
}

// True when geometry from (version, source) may be compared by version with
// the node's stamp: same machine, or one side of unknown origin.
bool same_geometry_source(std::uint64_t source, const ScreenNode& n) {
  return source == 0 || n.geometry_source_id == 0 || source == n.geometry_source_id;
}

bool take_geometry(ScreenNode& n, const Incoming& in, std::uint64_t version, std::uint64_t source) {
  const bool differs = n.x != in.x || n.y != in.y || n.width != in.width || n.height != in.height ||
                       n.scale_milli != in.scale_milli || n.geometry_version != version ||
                       n.geometry_source_id != source;
  n.x = in.x;
  n.y = in.y;
  n.width = in.width;
  n.height = in.height;
  n.scale_milli = in.scale_milli;
  n.geometry_version = version;
  n.geometry_source_id = source;
  return differs;
}

// Step 1 of the merge: deletions made by the sender.
bool merge_received_deletions(ScreenLayout& layout, const RemoteLayout& ev,
                              std::string_view local_device) {
  const std::uint64_t v = ev.layout_version;
  const std::uint64_t s = ev.layout_source_id;
  bool changed = false;
  for (const auto& screen : ev.deleted) {
    if (is_local_screen(screen)) continue;
    auto n = screen_node_from_layout_screen(screen, ev.addr, ev.device_id, local_device);
    if (!n) continue;
    const std::string key = identity_key(*n);
    auto has_key = [&](const ScreenNode& x) { return identity_key(x) == key; };
    auto live = std::find_if(layout.screens.begin(), layout.screens.end(), has_key);
    if (live != layout.screens.end()) {
      if (!stamp_is_newer(v, s, live->geometry_version, live->geometry_source_id)) continue;
      ScreenNode node = std::move(*live);
      layout.screens.erase(live);
      node.online = n->online;
      take_sharing(node, sharing_of(*n));
      node.geometry_version = v;
      node.geometry_source_id = s;
      remember_recent_node(layout, node);
      remember_deleted_node(layout, std::move(node));
      changed = true;
      continue;
    }
    auto known = std::find_if(layout.deleted.begin(), layout.deleted.end(), has_key);
    if (known != layout.deleted.end() &&
        !stamp_is_newer(v, s, known->geometry_version, known->geometry_source_id))
      continue;
    const auto deleted_before = keys_of(layout.deleted);
    const auto recent_before = keys_of(layout.recent);
    remember_recent_node(layout, *n);
    remember_deleted_node(layout, std::move(*n));
    if (keys_of(layout.deleted) != deleted_before || keys_of(layout.recent) != recent_before)
      changed = true;
  }
  return changed;
}

// Step 2: the sender's recently seen screens.
bool merge_received_recent(ScreenLayout& layout, const RemoteLayout& ev,
                           std::string_view local_device) {
  bool changed = false;
  for (const auto& screen : ev.recent) {
    auto n = screen_node_from_layout_screen(screen, ev.addr, ev.device_id, local_device);
    if (!n) continue;
    n->geometry_version = ev.layout_version;
    n->geometry_source_id = ev.layout_source_id;
    const auto before = keys_of(layout.recent);
    remember_recent_node(layout, std::move(*n));
    if (keys_of(layout.recent) != before) changed = true;
  }
  return changed;
}

// Step 6 for one received screen that is not the anchor.
bool merge_received_screen(ScreenLayout& layout, const wire::LayoutScreen& screen,
                           const wire::LayoutScreen& anchor, std::int32_t ox, std::int32_t oy,
                           const RemoteLayout& ev, std::string_view local_device) {
  const std::uint64_t v = ev.layout_version;
  const std::uint64_t s = ev.layout_source_id;
  Incoming in = incoming_identity(screen, ev);
  if (in.device == local_device) return false;
  in.x = convert_remote_coordinate(ox, screen.x, anchor.x, "x");
  in.y = convert_remote_coordinate(oy, screen.y, anchor.y, "y");
  in.width = std::max<std::uint32_t>(screen.w, 1);
  in.height = std::max<std::uint32_t>(screen.h, 1);
  in.scale_milli = clamp_scale_milli(screen.scale_milli);

  // A received `online` is never taken: a screen is online here only while
  // its peer is connected to this machine.
  ScreenNode* existing = find_peer_node(layout.screens, in.device, in.addr);
  const bool online = existing != nullptr && existing->online;
  Sharing sharing = sharing_of(screen);
  if (existing != nullptr && !is_newer(sharing, *existing)) sharing = sharing_of(*existing);

  if (existing != nullptr) {
    ScreenNode& n = *existing;
    bool changed = false;
    if (n.id != in.id || n.device_id != in.device) {
      n.id = in.id;
      n.device_id = in.device;
      changed = true;
    }
    if (n.label != in.label) {
      n.label = in.label;
      changed = true;
    }
    if (n.online != online) {
      n.online = online;
      changed = true;
    }
    if (is_newer(sharing, n)) {
      take_sharing(n, sharing);
      changed = true;
    }
    if (same_geometry_source(s, n) && v >= n.geometry_version &&
        (n.width != in.width || n.height != in.height || n.scale_milli != in.scale_milli)) {
      n.width = in.width;
      n.height = in.height;
      n.scale_milli = in.scale_milli;
      changed = true;
    }
    if (stamp_is_newer(v, s, n.geometry_version, n.geometry_source_id)) {
      // A screen the user placed here stays placed, wherever another
      // machine's layout puts it since (give_way.hpp): it keeps this
      // machine's source, which other machines' stamps beat all the same.
      const std::uint64_t here = local_stamp_source(layout);
      changed = take_geometry(n, in, v, n.geometry_source_id == here ? here : s) || changed;
    } else if (same_geometry_source(s, n) && v < n.geometry_version &&
               (n.x != in.x || n.y != in.y || n.width != in.width || n.height != in.height)) {
      kSyncLog.info(
          "[layout:sync] ignored stale geometry id={} label={} incoming_source={} "
          "incoming_version={} current_source={} current_version={} incoming=({}, {}) {}x{} "
          "current=({}, {}) {}x{}",
          to_string(n.id), printable(n.label), s, v, n.geometry_source_id, n.geometry_version, in.x, in.y,
          in.width, in.height, n.x, n.y, n.width, n.height);
    }
    ScreenNode copy = n;
    prune_deleted_screen_nodes(layout);
    remember_recent_node(layout, std::move(copy));
    return changed;
  }

  ScreenNode fresh;
  fresh.id = in.id;
  fresh.device_id = in.device;
  fresh.label = in.label;
  fresh.online = false;
  take_sharing(fresh, sharing);
  take_geometry(fresh, in, v, s);

  if (is_deleted_peer(layout, in.addr, in.device)) {
    // Deleted here: its entry follows the sender's view but stays deleted.
    if (ScreenNode* d = find_peer_node(layout.deleted, in.device, in.addr)) {
      d->id = in.id;
      d->device_id = in.device;
      d->label = in.label;
      d->online = false;
      if (is_newer(sharing, *d)) take_sharing(*d, sharing);
      if (stamp_is_newer(v, s, d->geometry_version, d->geometry_source_id)) take_geometry(*d, in, v, s);
      ScreenNode copy = *d;
      dedupe_deleted_screen_nodes(layout);
      remember_recent_node(layout, std::move(copy));
      remember_recent_node(layout, std::move(fresh));
    }
    return false;
  }

  layout.screens.push_back(fresh);
  remember_recent_node(layout, std::move(fresh));
  prune_deleted_screen_nodes(layout);
  return true;
}

}  // namespace

void forget_deletions_made_elsewhere(ScreenLayout& layout, const SocketAddr& addr,
                                     std::optional<std::string_view> device_id) {
  const std::uint64_t source = local_stamp_source(layout);
  std::erase_if(layout.deleted, [&](const ScreenNode& n) {
    return screen_node_matches(n, device_id, addr) && n.geometry_source_id != source;
  });
}

void ensure_peer_node(ScreenLayout& layout, const SocketAddr& addr,
                      std::optional<std::string_view> device_id) {
  forget_deletions_made_elsewhere(layout, addr, device_id);

  auto update = [&](ScreenNode& n) {
    n.id = ScreenNodeId::peer(addr);
    if (device_id) n.device_id = std::string(*device_id);
    if (is_blank(n.label)) n.label = socket_addr_label(addr);
  };

  if (ScreenNode* n = find_peer_node(layout.screens, device_id, addr)) {
    update(*n);
    remember_recent_node(layout, *n);
    return;
  }
  if (is_deleted_peer(layout, addr, device_id)) {
    if (ScreenNode* d = find_peer_node(layout.deleted, device_id, addr)) {
      update(*d);
      ScreenNode copy = *d;
      dedupe_deleted_screen_nodes(layout);
      remember_recent_node(layout, std::move(copy));
    }
    return;
  }
  // One node per peer that shows up: without a limit, a stream of made-up
  // origins would grow the layout, and the placing of it, without end.
  if (layout.screens.size() >= kMaxLayoutScreens) {
    kSyncLog.warn_limited("[core:layout] layout holds {} screens; peer {} not added", layout.screens.size(), addr.to_string());
    return;
  }

  const ScreenNode* local = find_local_node(layout.screens);
  const ScreenNode beside = local != nullptr ? *local : new_local_screen_node(1920, 1080);
  const auto others = static_cast<std::int32_t>(std::count_if(
      layout.screens.begin(), layout.screens.end(), [](const ScreenNode& n) { return !n.id.is_local(); }));

  ScreenNode n;
  n.id = ScreenNodeId::peer(addr);
  n.device_id = device_id ? std::optional<std::string>(std::string(*device_id)) : std::nullopt;
  n.label = socket_addr_label(addr);
  n.online = false;
  n.enabled = false;
  n.enabled_version = 0;
  n.enabled_source_id = 0;
  n.geometry_version = 0;
  n.geometry_source_id = core_stamp_source(layout);
  // Staggered so several new peers don't land on one spot before compaction.
  n.x = wrap_add(wrap_add(beside.x, static_cast<std::int32_t>(beside.width)), wrap_mul(240, others));
  n.y = wrap_add(beside.y, wrap_mul(80, others));
  n.width = beside.width;
  n.height = beside.height;
  n.scale_milli = beside.scale_milli;
  layout.screens.push_back(n);
  remember_recent_node(layout, std::move(n));
  prune_deleted_screen_nodes(layout);
}

bool remote_layout_is_newer(const ScreenLayout& layout, std::uint64_t layout_version,
                            std::uint64_t layout_source_id, const Clock& clock) {
  if (!version_taken(layout_version, layout.version, clock)) return false;
  // A layout nobody has edited yet is what a core sends first on a fresh
  // link; its source tells nothing of an edit (a core that has none sends a
  // stand-in), so it never takes back the first edit made here.
  if (layout_version <= kStartLayoutVersion && layout.version > kStartLayoutVersion) return false;
  // Not the rule of the other stamps, under which any other machine's layout
  // wins: two layouts crossing on the way would each win where the other
  // was, and the machines would keep the two for good.
  if (layout_version != layout.version) return layout_version > layout.version;
  return layout_source_id != 0 && layout.source_id != 0 && layout_source_id > layout.source_id;
}

std::optional<std::size_t> find_layout_anchor(const ScreenLayout& layout, const RemoteLayout& ev,
                                              std::string_view local_device) {
  for (std::size_t i = 0; i < ev.screens.size(); ++i)
    if (ev.screens[i].device_id && *ev.screens[i].device_id == local_device) return i;
  std::optional<std::size_t> only_peer;
  for (std::size_t i = 0; i < ev.screens.size(); ++i) {
    if (is_local_screen(ev.screens[i])) continue;
    if (only_peer) return std::nullopt;
    only_peer = i;
  }
  if (!only_peer) return std::nullopt;
  // A layout relayed from a machine further away shows its own neighbour as
  // its only peer; taken for this machine's screen, it would put the sender
  // where that neighbour stands.
  const wire::LayoutScreen& s = ev.screens[*only_peer];
  const std::string device = s.device_id.value_or(std::get<wire::LayoutScreenId::Peer>(s.id.value).device_id);
  if (is_blank(device) || device == local_device) return only_peer;
  for (const ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (const ScreenNode& n : *list)
      if (!n.id.is_local() && n.device_id == device) return std::nullopt;
  return only_peer;
}

bool merge_remote_layout(ScreenLayout& layout, const RemoteLayout& ev,
                         std::string_view local_device) {
  // Judged on the layout as it was: what the history steps take in must not
  // decide whose picture of this machine the layout holds.
  const auto anchor_at = find_layout_anchor(layout, ev, local_device);
  bool changed = merge_received_deletions(layout, ev, local_device);
  changed = merge_received_recent(layout, ev, local_device) || changed;
  prune_deleted_screen_nodes(layout);

  if (!anchor_at) return changed;
  const wire::LayoutScreen& anchor = ev.screens[*anchor_at];

  bool body_changed = false;
  std::int32_t ox = 0;
  std::int32_t oy = 0;
  if (ScreenNode* local = find_local_node(layout.screens)) {
    ox = local->x;
    oy = local->y;
    const Sharing theirs = sharing_of(anchor);
    if (is_newer(theirs, *local)) {
      body_changed = local->enabled != theirs.enabled;
      take_sharing(*local, theirs);
    }
  }

  for (std::size_t i = 0; i < ev.screens.size(); ++i) {
    if (i == *anchor_at) continue;
    body_changed =
        merge_received_screen(layout, ev.screens[i], anchor, ox, oy, ev, local_device) || body_changed;
  }

  const bool stamp_differs =
      layout.version != ev.layout_version || layout.source_id != ev.layout_source_id;
  if (body_changed || stamp_differs) {
    layout.version = ev.layout_version;
    layout.source_id = ev.layout_source_id;
  }
  return changed || body_changed || stamp_differs;
}

std::int32_t convert_remote_coordinate(std::int32_t local_origin, std::int32_t remote_value,
                                       std::int32_t remote_self, std::string_view axis) {
  const std::int64_t result = std::int64_t{local_origin} + remote_value - remote_self;
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // Limited: a peer's layout can put every screen out of range, time after time.
  if (result < lo) {
    kSyncLog.warn_limited(
        "[layout:sync] remote {} coordinate underflow local_origin={} remote_value={} "
        "remote_self={} result={} clamped={}",
        axis, local_origin, remote_value, remote_self, result, lo);
    return static_cast<std::int32_t>(lo);
  }
  if (result > hi) {
    kSyncLog.warn_limited(
        "[layout:sync] remote {} coordinate overflow local_origin={} remote_value={} "
        "remote_self={} result={} clamped={}",
        axis, local_origin, remote_value, remote_self, result, hi);
    return static_cast<std::int32_t>(hi);
  }
  return static_cast<std::int32_t>(result);
}

void stamp_gui_layout(ScreenLayout& layout, bool gui_session_attached, const Clock& clock) {
  if (ScreenNode* local = find_local_node(layout.screens)) local->online = gui_session_attached;
  compact_screen_layout(layout, clock);
  const std::uint64_t source = local_stamp_source(layout);
  if (source != 0) layout.source_id = source;
  layout.version = edit_version(layout.version, clock);
  for (ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent}) {
    for (ScreenNode& n : *list) {
      n.geometry_version = layout.version;
      if (source != 0) n.geometry_source_id = source;
    }
  }
  kSyncLog.warn("[core:layout] GUI layout stamped source={} version={} screens={} deleted={} recent={}",
            layout_source_id(layout), layout.version, layout.screens.size(), layout.deleted.size(),
            wire_recent_list(layout).size());
}

SharingSwitch sync_local_sharing_flag(const ScreenLayout& layout, bool& sharing_flag) {
  const ScreenNode* local = find_local_node(layout.screens);
  const bool want = local != nullptr && local->enabled;
  if (want == sharing_flag) return SharingSwitch::Unchanged;
  sharing_flag = want;
  return want ? SharingSwitch::TurnedOn : SharingSwitch::TurnedOff;
}

}  // namespace pondrel::screen_layout
