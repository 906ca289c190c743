#include "core/status.hpp"

#include "clipboard/transfer_progress.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "core/input_side.hpp"
#include "core_ipc/ipc_files.hpp"
#include "screen_layout/identity.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::core {

namespace {

const log::Logger kStatusLog("pondrel::core");

core_ipc::CoreInputMachine local_machine(const CoreState& s) {
  core_ipc::CoreInputMachine m;
  m.device_id = s.config.device_id;
  const auto* local = screen_layout::find_local_node(s.layout.screens);
  m.machine_name = local != nullptr && !is_blank(local->label) ? local->label : s.machine_name;
  m.online = true;
  for (const auto& d : s.local_devices)
    m.devices.push_back(core_ipc::InputDeviceInfo{
        d.id, d.name,
        d.kind == mac::input_devices::InputDeviceKind::Mouse ? core_ipc::InputDeviceKind::Mouse
                                                             : core_ipc::InputDeviceKind::Keyboard,
        d.shared});
  return m;
}

// The label names a file a peer offered, which may be as long as the peer
// likes: kept to a file name's longest on the Mac, so the status file stays
// small.
constexpr std::size_t kMaxTransferLabelBytes = 255;

std::optional<core_ipc::CoreTransferProgress> transfer_progress(const CoreState& s) {
  auto p = s.clipboard_side.shared->transfer_progress->current();
  if (!p) return std::nullopt;
  core_ipc::CoreTransferProgress t{p->label, p->done, p->total, p->in_progress};
  wire::cut_text(t.label, kMaxTransferLabelBytes);
  return t;
}

// Equal but for the sequence and the time of writing.
bool same_status_contents(const core_ipc::CoreStatus& a, core_ipc::CoreStatus b) {
  b.sequence = a.sequence;
  b.updated_at_ms = a.updated_at_ms;
  return a == b;
}

}  // namespace

core_ipc::CoreStatus build_core_status(const CoreState& s, std::uint64_t sequence) {
  core_ipc::CoreStatus st;
  st.sequence = sequence;
  st.listen_port = s.net ? s.net->listen_port.load() : 0;
  st.focus_device = route_focus_device(s);
  st.source_device = route_source_device(s);
  st.machines.push_back(local_machine(s));
  for (const auto& [id, machine] : s.peer_machines) st.machines.push_back(machine);
  st.transfer = transfer_progress(s);
  st.recent_events = status_recent_events(s.permission_notices, s.recent_events);
  st.updated_at_ms = unix_time_ms(*s.clock);
  st.core_running = true;
  st.sharing_enabled = s.sharing_enabled;
  for (const auto& node : s.layout.screens)
    if (!node.id.is_local() && node.online) ++st.connected_count;
  st.status_text = core_ipc::kStatusText;
  st.input_ready = true;
  st.layout = s.layout;
  return st;
}

void write_core_status(CoreState& s) {
  // A write that failed on the work thread: the next one goes out whatever
  // its contents.
  if (s.offload && s.offload->take_write_failed()) s.last_status.reset();
  Clock::Instant now = s.now();
  // The refresh is due on the first tick a second after the last write, not
  // at the next look: looks come every third tick, which would stretch the
  // second to 1.2 s.
  const bool refresh_due = now - s.timers.status_write >= kStatusRefreshPeriod;
  // Building the record to compare is most of an idle tick's work: it is
  // done only when a write would be due, not on every tick in between.
  if (!refresh_due && now - s.timers.status_check < kStatusPeriod) return;
  s.timers.status_check = now;
  auto status = build_core_status(s, s.status_sequence + 1);
  if (!refresh_due && s.last_status && same_status_contents(*s.last_status, status)) return;
  s.timers.status_write = now;
  s.status_sequence = status.sequence;
  if (s.offload) {
    s.last_status = status;
    s.offload->write_status(std::move(status));
    return;
  }
  auto r = core_ipc::write_core_status_file(s.paths.status_file, status);
  if (!r) kStatusLog.warn("[core:ipc] failed to write status: {}", r.error().text);
  // After a failure the next attempt writes whatever the contents are.
  s.last_status.reset();
  if (r) s.last_status = std::move(status);
}

}  // namespace pondrel::core
