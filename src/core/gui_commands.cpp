#include "core/gui_commands.hpp"

#include "common/log.hpp"
#include "common/optional_text.hpp"
#include "common/text.hpp"
#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "core/layout_steps.hpp"
#include "core/input_side.hpp"
#include "core/peer_sends.hpp"
#include "core_ipc/ipc_files.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/screen_cap.hpp"
#include "screen_layout/share_state.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::core {

namespace {

const log::Logger kGuiCommandsLog("pondrel::core");
using screen_layout::ScreenNodeId;

void apply(CoreState& s, const core_ipc::GuiSessionHeartbeat& c) {
  bool newly_attached = !s.gui.session_id || *s.gui.session_id != c.session_id;
  s.gui.session_id = c.session_id;
  s.gui.last_heartbeat = s.now();
  bool changed = screen_layout::set_node_online(s.layout, ScreenNodeId::local(), true, *s.clock);
  if (!newly_attached && !changed) return;
  kGuiCommandsLog.info("[core:ipc] GUI session attached; local endpoint may be shared");
  publish_layout(s);
  (void)save_layout(s);
  spawn_broadcast_share_state(s);
}

void apply(CoreState& s, const core_ipc::SetSharing& c) {
  kGuiCommandsLog.info("[core:ipc] sharing state requested: enabled={}", c.enabled);
  s.sharing_enabled = c.enabled;
  screen_layout::set_node_online(s.layout, ScreenNodeId::local(), true, *s.clock);
  screen_layout::set_node_enabled(s.layout, ScreenNodeId::local(), c.enabled, *s.clock);
  if (c.enabled)
    start_capture_for_sharing(s);
  else
    stop_capture_and_release(s);
  publish_layout(s);
  if (auto r = save_layout(s); !r) kGuiCommandsLog.warn("[core:ipc] failed to save sharing state: {}", r.error().text);
  refresh_known_peers(s);
  spawn_broadcast_share_state(s);
  spawn_broadcast_layout(s);
}

// True when name or password differ from the record replaced. A password
// that differs only by a blank is another password.
bool replace_share_credentials(crypto::ShareCredentialsStore& store, const std::string& share_name,
                               const std::optional<std::string>& password) {
  auto current = store.snapshot();
  bool changed = current.share_name != share_name || current.password != password;
  store.replace(crypto::ShareCredentials::make(share_name, password));
  return changed;
}

void apply(CoreState& s, const core_ipc::UpdateSettings& c) {
  std::string share_name(trim_white_space(c.share_name));
  s.config.share_name = share_name;
  s.config.password = c.password;
  // The GUI writes this file too (language, autostart, device name): change
  // only the two fields on what is stored now, not on what start-up read.
  config::AppConfig stored = config::load_app_config(s.paths.app_config).value_or(s.config);
  stored.share_name = share_name;
  stored.password = c.password;
  // Where the file holds no id, this run's goes in; a stored one is kept.
  stored.device_id = s.config.device_id;
  if (auto r = config::save_app_config(s.paths.app_config, stored); !r)
    kGuiCommandsLog.warn("[core:ipc] failed to save app settings: {}", r.error().text);
  std::optional<std::string> password;
  if (!c.password.empty()) password = c.password;
  if (replace_share_credentials(*s.net->share_credentials, share_name, password)) spawn_clear_peer_table(s);
  // Logged once the new credentials are in place: whoever waits for this
  // line may dial at once and meet them.
  kGuiCommandsLog.info("[core:ipc] settings updated share_name_configured={}", !share_name.empty());
}

void apply(CoreState& s, const core_ipc::ManualConnect& c) {
  kGuiCommandsLog.info("[core:ipc] manual connect requested: {}", c.addr.to_string());
  spawn_manual_connect(s, c);
}

void apply(CoreState& s, const core_ipc::ApplyLayout& c) {
  kGuiCommandsLog.info("[core:ipc] applying GUI screen layout");
  s.layout = c.layout;
  screen_layout::cap_layout(s.layout, "GUI");
  screen_layout::stamp_gui_layout(s.layout, s.gui.attached(), *s.clock);
  s.agreed_arrangement = screen_layout::arrangement_of(s.layout);
  switch (screen_layout::sync_local_sharing_flag(s.layout, s.sharing_enabled)) {
    case screen_layout::SharingSwitch::TurnedOn:
      start_capture_for_sharing(s);
      break;
    case screen_layout::SharingSwitch::TurnedOff:
      stop_capture_and_release(s);
      break;
    case screen_layout::SharingSwitch::Unchanged:
      break;
  }
  publish_layout(s);
  if (auto r = save_layout(s); !r) kGuiCommandsLog.warn("[core:ipc] failed to save screen layout: {}", r.error().text);
  refresh_known_peers(s);
  spawn_broadcast_layout(s);
}

void apply(CoreState& s, const core_ipc::RequestScreenshot& c) {
  std::uint64_t request_id = screen_layout::now_ms(*s.clock);
  std::optional<std::string> device;
  if (c.device_id) {
    std::string trimmed(trim_white_space(*c.device_id));
    if (!trimmed.empty()) device = std::move(trimmed);
  }
  std::optional<SocketAddr> target = c.target;
  bool local = (device && *device == s.config.device_id) || (!device && !target);
  if (!local && device && !target) {
    for (const auto& node : s.layout.screens) {
      if (node.id.is_local() || node.device_id != device) continue;
      target = *node.id.peer_addr();
      break;
    }
    if (!target) {
      kGuiCommandsLog.warn("[core:ipc] screenshot target unavailable device={} addr={}", debug_optional_quoted(device),
                debug_optional(c.target));
      s.recent_events.push("Screenshot target is unavailable");
      return;
    }
  }
  if (local) {
    kGuiCommandsLog.info("[core:ipc] local screenshot requested request={}", request_id);
    if (s.start_local_screenshot) s.start_local_screenshot(request_id, clipboard_engine::ScreenshotRequester::Gui);
    return;
  }
  kGuiCommandsLog.info("[core:ipc] remote screenshot requested target={} device={} request={}", target->to_string(),
            debug_optional_quoted(device), request_id);
  spawn_remote_screenshot_request(s, *target, device, request_id);
}

void relist_local_devices(CoreState& s) {
  s.local_devices = list_local_input_devices(s);
  apply_input_capture_settings(s);
  spawn_broadcast_input_devices(s);
}

void apply(CoreState& s, const core_ipc::SetInputDeviceShared& c) {
  kGuiCommandsLog.info("[core:ipc] input sharing change owner={} input={} shared={}", c.owner, c.input, c.shared);
  std::uint64_t version = screen_layout::now_ms(*s.clock);
  std::uint64_t source = screen_layout::device_id_hash(s.config.device_id);
  if (c.owner != s.config.device_id) {
    spawn_broadcast_input_device_sharing(s, c, version, source);
    return;
  }
  s.input_sharing_stamps[c.input] = InputSharingStamp{source, version};
  if (!config::set_input_device_unshared(s.unshared_devices, c.input, c.shared)) return;
  if (auto r = config::save_unshared_input_devices(s.paths.input_devices, s.unshared_devices); !r)
    kGuiCommandsLog.warn("[core:ipc] failed to save input prefs: {}", r.error().text);
  relist_local_devices(s);
}

void apply(CoreState& s, const core_ipc::ReloadInputPreferences&) {
  kGuiCommandsLog.info("[core:ipc] reloading input preferences");
  s.unshared_devices = config::load_unshared_input_devices(s.paths.input_devices);
  relist_local_devices(s);
}

template <int N>
void apply(CoreState&, const core_ipc::ReservedCommand<N>&) {}

}  // namespace

LoopControl apply_core_command(CoreState& state, const core_ipc::CoreCommand& command) {
  if (std::holds_alternative<core_ipc::Shutdown>(command)) {
    kGuiCommandsLog.info("[core:ipc] shutdown requested");
    return LoopControl::Stop;
  }
  std::visit(
      [&](const auto& c) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, core_ipc::Shutdown>) apply(state, c);
      },
      command);
  return LoopControl::Continue;
}

LoopControl handle_gui_commands(CoreState& state) {
  if (!state.command_watch) state.command_watch = std::make_unique<platform::FolderWatch>(state.paths.commands_dir);
  // Ask before listing: a file renamed in after the ask is listed now or
  // seen by the next ask.
  if (!state.command_watch->maybe_changed() && !state.commands_pending) {
    state.recent_events.trim();
    return LoopControl::Continue;
  }
  core_ipc::CommandPass pass = core_ipc::take_command_pass(state.paths.commands_dir);
  state.commands_pending = pass.held_back;
  const std::vector<core_ipc::CommandFile>& files = pass.files;
  for (const auto& f : files) {
    if (!f.refused.empty())
      kGuiCommandsLog.warn("[core:ipc] refused command file: {}", f.refused);
    else if (!f.command)
      kGuiCommandsLog.warn("[core:ipc] ignored unreadable command {}", f.path.string());
  }
  for (const auto& f : files) {
    if (!f.command) continue;
    if (apply_core_command(state, *f.command) == LoopControl::Stop) return LoopControl::Stop;
  }
  state.recent_events.trim();
  return LoopControl::Continue;
}

}  // namespace pondrel::core
