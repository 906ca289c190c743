#include "core/net_events.hpp"

#include <algorithm>
#include <ranges>
#include <set>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "common/text.hpp"
#include "config/input_devices.hpp"
#include "core/input_side.hpp"
#include "core/layout_steps.hpp"
#include "core/peer_messages.hpp"
#include "core/peer_sends.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/give_way.hpp"
#include "screen_layout/history.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/screen_cap.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/sync.hpp"
#include "screen_layout/take_layout.hpp"
#include "screen_layout/unreached.hpp"

namespace pondrel::core {

namespace {

const log::Logger kNetEventsLog("pondrel::core");
using namespace screen_layout;

std::optional<std::string_view> device_of(const std::string& id) {
  if (is_blank(id)) return std::nullopt;
  return std::string_view(id);
}

std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Marks the node online under the peer's address and device id; whether it changed.
bool mark_online(ScreenNode& node, const SocketAddr& addr, const std::string& device_id) {
  bool changed = false;
  auto id = ScreenNodeId::peer(addr);
  if (node.id != id) node.id = id, changed = true;
  if (!is_blank(device_id) && node.device_id != device_id) node.device_id = device_id, changed = true;
  if (!node.online) node.online = true, changed = true;
  return changed;
}

bool mark_peer_online(ScreenLayout& layout, const SocketAddr& addr, const std::string& device_id) {
  auto dev = device_of(device_id);
  auto matches = [&](const ScreenNode& n) { return screen_node_matches(n, dev, addr); };
  if (auto it = std::find_if(layout.screens.begin(), layout.screens.end(), matches); it != layout.screens.end()) {
    bool changed = mark_online(*it, addr, device_id);
    ScreenNode copy = *it;
    prune_deleted_screen_nodes(layout);
    remember_recent_node(layout, std::move(copy));
    return changed;
  }
  if (auto it = std::find_if(layout.deleted.begin(), layout.deleted.end(), matches); it != layout.deleted.end()) {
    bool changed = mark_online(*it, addr, device_id);
    remember_recent_node(layout, *it);
    dedupe_deleted_screen_nodes(layout);
    return changed;
  }
  if (auto it = std::find_if(layout.recent.begin(), layout.recent.end(), matches); it != layout.recent.end()) {
    bool changed = mark_online(*it, addr, device_id);
    dedupe_recent_screen_nodes(layout);
    return changed;
  }
  return false;
}

core_ipc::InputDeviceKind status_device_kind(wire::InputDeviceKind k) {
  return k == wire::InputDeviceKind::Mouse ? core_ipc::InputDeviceKind::Mouse : core_ipc::InputDeviceKind::Keyboard;
}

// A peer changed the sharing of one of this machine's devices: saved,
// listed again and broadcast with the tick's follow-up.
void apply_remote_input_sharing(CoreState& s, const std::string& input, bool shared) {
  if (config::set_input_device_unshared(s.unshared_devices, input, shared)) s.follow_up.devices_changed = true;
}

void after_layout_change(CoreState& s) { s.follow_up.layout_changed = true; }

void broadcast_layout(CoreState& s) { s.follow_up.broadcast_layout = true; }

// Linked to this machine right now.
bool linked(const CoreState& s, const std::string& device) { return s.peer_layout_authority.contains(device); }

// The machines linked here, and when the others' links ended.
LinkRecord link_record(const CoreState& s) {
  return LinkRecord{[&s](const std::string& d) { return linked(s, d); },
                    [&s](const std::string& d) -> std::optional<Clock::Instant> {
                      auto it = s.link_ended.find(d);
                      if (it == s.link_ended.end()) return std::nullopt;
                      return it->second;
                    }};
}

// Forgets the ends of links of machines the layout no longer shows, once
// there are more than it can show.
void prune_link_ends(CoreState& s) {
  if (s.link_ended.size() <= 2 * kMaxLayoutScreens) return;
  std::erase_if(s.link_ended, [&](const auto& e) {
    return std::ranges::none_of(s.layout.screens, [&](const ScreenNode& n) { return n.device_id == e.first; });
  });
}

// Whether a link still reaches a machine that is not linked here (the
// network's reach table); none without a network.
bool reached_through_link(const CoreState& s, const std::string& device) {
  return s.net && s.net->reach.reaches(device);
}

// After what links reach changed: the screens of machines known here only
// through peers, and no longer reached, go offline.
void offline_unreached(CoreState& s) {
  if (!take_unreached_offline(s.layout, [&s](const std::string& d) { return linked(s, d) || reached_through_link(s, d); }))
    return;
  after_layout_change(s);
  broadcast_layout(s);
}

// Machines whose envelopes stopped coming, with no layout or link end to
// say so (a far machine that left while it said it was offline).
void take_silent_machines_offline(CoreState& s) {
  if (!s.net) return;
  const auto silent = s.net->reach.fallen_silent();
  if (silent.empty()) return;
  const std::set<std::string> gone(silent.begin(), silent.end());
  if (!take_unreached_offline(s.layout, [&](const std::string& d) { return linked(s, d) || !gone.contains(d); })) return;
  after_layout_change(s);
  broadcast_layout(s);
}

void on(CoreState&, const peer_link::Listening& e) { kNetEventsLog.info("[core] listening on {}", e.port); }

void on(CoreState& s, const peer_link::PeerConnected& e) {
  if (e.device_id == s.config.device_id) return;
  s.peer_layout_authority[e.device_id] = e.local_layout_authoritative;
  auto dev = device_of(e.device_id);
  const bool deleted_before = is_deleted_peer(s.layout, e.addr, dev);
  s.link_ended.erase(e.device_id);
  // A machine linked here directly gets its screen, full layout or not.
  if (auto gone = ensure_linked_peer_node(s.layout, e.addr, dev, link_record(s)))
    kNetEventsLog.warn_limited_for(e.addr.to_string(),
                                   "[core:layout] layout holds {} screens; screen {} device={} gives way to peer {}",
                                   kMaxLayoutScreens, to_string(gone->id), printable(gone->device_id.value_or("-")),
                                   e.addr.to_string());
  const bool changed = mark_peer_online(s.layout, e.addr, e.device_id);
  const bool deleted = deleted_before || is_deleted_peer(s.layout, e.addr, dev);
  if (!is_blank(e.machine_name))
    if (auto* node = find_screen_node(s.layout.screens, ScreenNodeId::peer(e.addr)); node && node->label != e.machine_name) {
      node->label = e.machine_name;
      stamp_node_geometry(*node, automatic_stamp_source(s.layout, *node), *s.clock);
    }
  if (changed)
    kNetEventsLog.info("[core] peer connected marked online addr={} device={}", e.addr.to_string(), printable(e.device_id));
  compact_screen_layout(s.layout, *s.clock);
  after_layout_change(s);
  if (deleted)
    kNetEventsLog.info("[core] peer {} ({}) is deleted locally; keeping it out of layout sharing", e.addr.to_string(),
              printable(e.device_id));
  if (e.local_layout_authoritative) broadcast_layout(s);
  greet_peer(s, e.addr);
}

void on(CoreState& s, const peer_link::PeerDisconnected& e) {
  s.peer_layout_authority.erase(e.device_id);
  s.link_ended[e.device_id] = s.now();
  prune_link_ends(s);
  for (auto* list : {&s.layout.screens, &s.layout.deleted, &s.layout.recent})
    for (auto& n : *list)
      if (n.device_id == e.device_id) {
        n.online = false;
        break;
      }
  if (auto it = s.peer_machines.find(e.device_id); it != s.peer_machines.end()) it->second.online = false;
  // The machines only its link reached are out of reach now.
  offline_unreached(s);
  after_layout_change(s);
  broadcast_layout(s);
}

void on(CoreState& s, const peer_link::PeerScreenInfo& e) {
  if (e.w == 0 || e.h == 0) return;
  ensure_peer_node(s.layout, e.addr, device_of(e.device_id));
  ScreenNode* node = find_screen_node(s.layout.screens, ScreenNodeId::peer(e.addr));
  if (!node) node = find_screen_node(s.layout.deleted, ScreenNodeId::peer(e.addr));
  if (node) {
    const std::uint32_t scale = std::clamp<std::uint32_t>(e.scale_milli < 251 ? 250 : e.scale_milli, 250, 8000);
    if (node->width != e.w || node->height != e.h || node->scale_milli != scale) {
      node->width = e.w;
      node->height = e.h;
      node->scale_milli = scale;
      stamp_node_geometry(*node, automatic_stamp_source(s.layout, *node), *s.clock);
    }
  }
  compact_screen_layout(s.layout, *s.clock);
  after_layout_change(s);
  auto authority = s.peer_layout_authority.find(e.device_id);
  if (authority == s.peer_layout_authority.end() || authority->second) broadcast_layout(s);
}

screen_layout::RemoteLayout remote_layout_of(const CoreState& s, const peer_link::RemoteLayout& e,
                                             const std::string& via) {
  screen_layout::RemoteLayout remote{e.device_id, e.addr, e.layout_version, e.layout_source_id,
                                     e.screens,   e.deleted, e.recent};
  cap_remote_layout(remote, s.config.device_id, via);
  return remote;
}

// A machine that holds an older layout than this one, and places the
// screens this one shows otherwise, is sent this one (with the tick's
// broadcast, once however many such layouts came): nothing else would send
// it (a layout is sent when it changes), and the two would keep their own.
// An equal stamp is the same layout come back.
void answer_layout_placed_otherwise(CoreState& s, const peer_link::RemoteLayout& e, const std::string& via) {
  if (s.follow_up.broadcast_layout) return;
  if (e.layout_version == s.layout.version && e.layout_source_id == s.layout.source_id) return;
  auto theirs = received_arrangement(s.layout, remote_layout_of(s, e, via), s.config.device_id);
  if (theirs && departs_from(s.layout, *theirs)) broadcast_layout(s);
}

// The layout lines are counted per link: a peer can send layouts at wire
// rate, and the ones of machines meeting must all be written.
void on(CoreState& s, const peer_link::RemoteLayout& e) {
  const std::string via = e.via.to_string();
  kNetEventsLog.warn_limited_for(
      via, "[core:layout] recv from={} device={} source={} version={} screens={} deleted={} recent={}",
      e.addr.to_string(), printable(e.device_id), e.layout_source_id, e.layout_version, e.screens.size(),
      e.deleted.size(), e.recent.size());
  // A linked peer's own layout tells, whatever its stamp, which machines
  // its link no longer reaches (the network noted it as the layout came in):
  // a layout sent again unchanged after one of them left says so too.
  if (e.device_id == e.via_device && linked(s, e.via_device)) offline_unreached(s);
  // No answer: nothing this machine holds could ever beat it there.
  if (!version_taken(e.layout_version, s.layout.version, *s.clock)) {
    kNetEventsLog.warn_limited_for(
        via, "[core] ignored screen layout stamped beyond reach from={} device={} source={} version={}",
        e.addr.to_string(), printable(e.device_id), e.layout_source_id, e.layout_version);
    return;
  }
  if (!remote_layout_is_newer(s.layout, e.layout_version, e.layout_source_id, *s.clock)) {
    kNetEventsLog.warn_limited_for(via,
                                   "[core] ignored stale screen layout packet from={} device={} source={} version={}",
                                   e.addr.to_string(), printable(e.device_id), e.layout_source_id, e.layout_version);
    answer_layout_placed_otherwise(s, e, via);
    return;
  }
  auto taken = take_remote_layout(s.layout, remote_layout_of(s, e, via), s.config.device_id, link_record(s), via);
  // The layout now stands for the sender's arrangement; what this machine
  // holds beyond it, it proposes on the follow-up.
  if (taken.theirs && s.layout.version == e.layout_version && s.layout.source_id == e.layout_source_id)
    s.agreed_arrangement = std::move(*taken.theirs);
  if (!taken.changed) return;
  compact_screen_layout(s.layout, *s.clock);
  switch (sync_local_sharing_flag(s.layout, s.sharing_enabled)) {
    case SharingSwitch::TurnedOn: start_capture_for_sharing(s); break;
    case SharingSwitch::TurnedOff: stop_capture_and_release(s); break;
    case SharingSwitch::Unchanged: break;
  }
  after_layout_change(s);
  kNetEventsLog.warn_limited_for(via, "[core:layout] applied remote source={} version={} screens={} deleted={} recent={}",
                                 layout_source_id(s.layout), s.layout.version, s.layout.screens.size(),
                                 s.layout.deleted.size(), wire_recent_list(s.layout).size());
}

void on(CoreState& s, const peer_link::RemoteShareState& e) {
  auto dev = device_of(e.device_id);
  const std::size_t screens_before = s.layout.screens.size();
  ensure_peer_node(s.layout, e.addr, dev);
  // A screen added beside this one is placed as any other, before anyone
  // sees it.
  if (s.layout.screens.size() != screens_before) compact_screen_layout(s.layout, *s.clock);
  // Relayed for a machine not linked here: its screen is up only while a
  // link still reaches the machine.
  const bool by_word = e.device_id != e.via_device && !linked(s, e.device_id);
  const bool online = e.online && (!by_word || reached_through_link(s, e.device_id));
  bool changed = false;
  ScreenNodes remembered;
  for (auto* list : {&s.layout.screens, &s.layout.deleted, &s.layout.recent})
    for (auto& n : *list) {
      if (!screen_node_matches(n, dev, e.addr)) continue;
      // The stamp orders the switch; whether the screen is up is the
      // owner's word of the moment. A relayed layout can carry the owner's
      // latest stamp beside an offline mark of its own, and the owner's
      // repeated state with that same stamp must still bring it online.
      if (e.enabled_version == n.enabled_version && e.enabled_source_id == n.enabled_source_id &&
          e.enabled == n.enabled) {
        changed = changed || n.online != online;
        n.online = online;
        if (list != &s.layout.recent) remembered.push_back(n);
        continue;
      }
      if (!stamp_is_newer(e.enabled_version, e.enabled_source_id, n.enabled_version, n.enabled_source_id)) continue;
      changed = changed || n.online != online || n.enabled != e.enabled || n.enabled_version != e.enabled_version ||
                n.enabled_source_id != e.enabled_source_id;
      n.online = online;
      n.enabled = e.enabled;
      n.enabled_version = e.enabled_version;
      n.enabled_source_id = e.enabled_source_id;
      if (list != &s.layout.recent) remembered.push_back(n);
    }
  for (auto& n : remembered) remember_recent_node(s.layout, std::move(n));
  if (!changed) return;
  after_layout_change(s);
  broadcast_layout(s);
}

// A peer names machines and their devices at will (a relayed list can carry
// any origin), and every one of them goes into the status file: the table
// keeps this many machines, those with a screen in the layout before any
// other, and this many devices of each.
constexpr std::size_t kMaxPeerMachines = 64;
constexpr std::size_t kMaxDevicesPerMachine = 64;

bool has_layout_screen(const CoreState& s, const std::string& device_id) {
  return std::ranges::any_of(s.layout.screens, [&](const auto& n) { return n.device_id && *n.device_id == device_id; });
}

void on(CoreState& s, const peer_link::RemoteInputDevices& e) {
  if (!s.peer_machines.contains(e.device_id) && s.peer_machines.size() >= kMaxPeerMachines) {
    auto gone = std::ranges::find_if(s.peer_machines, [&](const auto& m) { return !has_layout_screen(s, m.first); });
    if (gone == s.peer_machines.end()) {
      kNetEventsLog.warn_limited("[core] ignored input devices device={} reason=machine_table_full machines={}",
                                 printable(e.device_id), s.peer_machines.size());
      return;
    }
    s.peer_machines.erase(gone);
  }
  std::string name;
  for (const auto& n : s.layout.screens)
    if ((n.device_id && *n.device_id == e.device_id) || n.id == ScreenNodeId::peer(e.addr)) {
      name = n.label;
      break;
    }
  if (is_blank(name)) name = socket_addr_label(e.addr);
  core_ipc::CoreInputMachine machine{e.device_id, name, true, {}};
  for (const auto& d : e.devices | std::views::take(kMaxDevicesPerMachine))
    machine.devices.push_back(core_ipc::InputDeviceInfo{d.id, d.name, status_device_kind(d.kind), d.shared});
  if (e.devices.size() > kMaxDevicesPerMachine)
    kNetEventsLog.warn_limited("[core] input device list cut device={} devices={} kept={}", printable(e.device_id),
                               e.devices.size(), kMaxDevicesPerMachine);
  s.peer_machines[e.device_id] = std::move(machine);
}

// Answered with the tick's follow-up, once per peer however often it asked.
void on(CoreState& s, const peer_link::InputDevicesRequested& e) {
  if (std::ranges::find(s.follow_up.devices_asked, e.addr) == s.follow_up.devices_asked.end())
    s.follow_up.devices_asked.push_back(e.addr);
}

void on(CoreState& s, const peer_link::RemoteInputDeviceSharing& e) {
  if (e.owner_device_id != s.config.device_id) return;
  // Only this machine's own devices, as its listing names them, can be
  // switched: any other id would stay in the stamps and in the saved file
  // for good, and a peer can send new ones at will.
  if (std::ranges::none_of(s.local_devices, [&](const auto& d) { return d.id == e.input_device_id; })) {
    kNetEventsLog.warn_limited("[core] ignored input sharing for an input device this machine does not have input={}",
                               printable(e.input_device_id));
    return;
  }
  if (auto it = s.input_sharing_stamps.find(e.input_device_id); it != s.input_sharing_stamps.end() &&
      !stamp_is_newer(e.sharing_version, e.sharing_source_id, it->second.version, it->second.source)) {
    kNetEventsLog.debug("[core] ignored stale input sharing input={} shared={} source={} version={} current={}",
               printable(e.input_device_id), e.shared, e.sharing_source_id, e.sharing_version, it->second.version);
    return;
  }
  s.input_sharing_stamps[e.input_device_id] = InputSharingStamp{e.sharing_source_id, e.sharing_version};
  apply_remote_input_sharing(s, e.input_device_id, e.shared);
}

void on(CoreState& s, const peer_link::ScreenshotRequested& e) {
  kNetEventsLog.info("[screenshot] request received from={} device={} request={}", e.addr.to_string(), printable(e.device_id),
            e.request_id);
  if (s.start_local_screenshot) s.start_local_screenshot(e.request_id, clipboard_engine::ScreenshotRequester::Peer);
}

void on(CoreState&, const peer_link::AuthRejected& e) {
  kNetEventsLog.warn("[core] peer {} rejected authentication", e.addr.to_string());
}

void on(CoreState& s, const peer_link::NetProblem& e) {
  kNetEventsLog.warn("[core] {}: {}", e.context, e.detail);
  const std::string context = lower_ascii(e.context), detail = lower_ascii(e.detail);
  auto has = [](const std::string& t, std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (t.find(w) != std::string::npos) return true;
    return false;
  };
  if (has(context, {"failed to connect", "connection to ", "rejected peer", "peer "}) ||
      has(detail, {"refused the connection", "timed out reaching", "peer idle timeout", "group id or password"}))
    return;
  if (has(context, {"failed to listen", "tcp accept"}) || has(detail, {"firewall", "tcp port", "permission"}))
    s.recent_events.push(e.context + ": " + e.detail);
}

// A layout this core changed by itself (a screen added or placed, a size
// taken) goes to the others as its proposal, under a stamp of its own.
void propose_departed_layout(CoreState& s, EventFollowUp& f) {
  if (!s.departure_check.departs(s.layout, s.agreed_arrangement)) return;
  stamp_proposal(s.layout);
  s.agreed_arrangement = arrangement_of(s.layout);
  f.layout_changed = true;
  f.broadcast_layout = true;
  kNetEventsLog.warn_limited("[core:layout] proposed source={} version={} screens={} deleted={} recent={}",
                             layout_source_id(s.layout), s.layout.version, s.layout.screens.size(),
                             s.layout.deleted.size(), wire_recent_list(s.layout).size());
}

// What the events applied since the last follow-up left to do, once.
void follow_up(CoreState& s) {
  EventFollowUp f = std::exchange(s.follow_up, EventFollowUp{});
  propose_departed_layout(s, f);
  if (f.devices_changed) {
    (void)config::save_unshared_input_devices(s.paths.input_devices, s.unshared_devices);
    s.local_devices = list_local_input_devices(s);
    apply_input_capture_settings(s);
    spawn_broadcast_input_devices(s);
  }
  if (f.layout_changed) {
    publish_layout(s);
    (void)save_layout(s);
    refresh_known_peers(s);
  }
  if (f.broadcast_layout) spawn_broadcast_layout(s);
  for (const auto& addr : f.devices_asked) send_input_devices_to(s, addr);
}

void apply_event(CoreState& s, const peer_link::CoreEvent& event) {
  std::visit([&](const auto& e) { on(s, e); }, event);
}

// The waiting events in arrival order, at most kMaxEventsPerTick and about
// `budget` of them; whether there were any.
bool apply_waiting_events(CoreState& s, std::chrono::nanoseconds budget) {
  const auto start = s.now();
  std::size_t n = 0;
  for (; n < kMaxEventsPerTick; ++n) {
    if (n > 0 && s.now() - start >= budget) break;
    auto r = s.events.try_recv();
    if (!r.item) break;
    apply_event(s, *r.item);
  }
  return n > 0;
}

}  // namespace

void handle_net_event(CoreState& s, const peer_link::CoreEvent& event) {
  apply_event(s, event);
  follow_up(s);
}

void handle_net_events(CoreState& s) {
  s.events_busy = apply_waiting_events(s, kEventsTimeBudget);
  take_silent_machines_offline(s);
  follow_up(s);
}

bool apply_net_events_between_ticks(CoreState& s) {
  s.events_busy = apply_waiting_events(s, kEventPassBudget);
  return s.events_busy;
}

}  // namespace pondrel::core
