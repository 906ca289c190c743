#include "gui/main_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/record.hpp"
#include "common/text.hpp"
#include "config/peer_credentials.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/actions.hpp"
#include "gui/display.hpp"
#include "gui/gui_agent.hpp"
#include "gui/language.hpp"
#include "gui/layout_edits.hpp"
#include "gui/release_notes.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kMainActionsLog("pondrel::gui_app");

constexpr auto kSettingsEditDelay = std::chrono::milliseconds(350);

Result<void> send(const MainActionDeps& deps, const core_ipc::CoreCommand& command) {
  return send_over(deps.core, command);
}

const Clock& clock_of(const MainActionDeps& deps) {
  return deps.loop != nullptr ? deps.loop->clock() : system_clock();
}

void status_line(const MainActionDeps& deps, const std::string& text, bool ok) {
  if (deps.view == nullptr) return;
  set_status_message(*deps.view, text, ok);
}

Result<void> save_config(const MainActionDeps& deps, config::AppConfig& config) {
  return deps.save_config ? deps.save_config(config) : save_app_config(config);
}

void open(const MainActionDeps& deps, const std::string& target) {
  if (deps.open_url) deps.open_url(target);
  else open_external_url(target);
}

void save_now(const MainActionDeps& deps, const std::string& share_name, const std::string& password) {
  if (deps.save_settings) deps.save_settings(*deps.state, share_name, password);
  else save_settings(*deps.state, share_name, password, default_core_keeper(deps.core));
}

bool has_scheme(std::string_view target, std::string_view scheme) {
  if (target.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(target[i]))) != scheme[i]) return false;
  return true;
}

bool plain_mailto(std::string_view target) {
  if (!has_scheme(target, "mailto:")) return false;
  return std::none_of(target.begin(), target.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '<' || c == '>' || c == '"' || c == '\'';
  });
}

}  // namespace

void apply_sharing_state(const MainActionDeps& deps, bool enabled) {
  {
    auto s = deps.state->lock();
    s->sharing_enabled = enabled;
    s->requested_sharing = enabled;
    s->requested_sharing_at = clock_of(deps).now();
    if (s->status) {
      s->status->sharing_enabled = enabled;
      set_screen_enabled(s->status->layout, screen_layout::ScreenNodeId::local(), enabled, clock_of(deps));
    }
  }
  if (deps.view == nullptr) return;
  MainWindowView& view = *deps.view;
  const UiTexts& texts = localized_texts(selected_language(view));
  view.set_flag(MainFlag::sharing_active, enabled);
  view.set_text(MainText::share_input_text,
                std::string(texts[enabled ? UiText::stop_sharing_text : UiText::share_input_text]));
  set_status_message(view, std::string(texts[enabled ? UiText::running_text : UiText::not_shared_text]), enabled);
  fit_label_widths(view);
}

void set_sharing(const MainActionDeps& deps, bool enabled) {
  if (deps.view == nullptr) return;
  apply_sharing_state(deps, enabled);
  if (auto sent = send(deps, core_ipc::SetSharing{enabled}); !sent) {
    kMainActionsLog.warn("[gui:app] failed to send sharing command: {}", sent.error().text);
    status_line(deps, fmt::format("Failed to change sharing: {}", sent.error().text), false);
  }
}

void toggle_sharing(const MainActionDeps& deps) {
  if (deps.view == nullptr) return;
  set_sharing(deps, !deps.view->flag(MainFlag::sharing_active));
}

void set_gui_autostart(const MainActionDeps& deps, bool enabled) {
  if (deps.view != nullptr) deps.view->set_flag(MainFlag::run_at_login, enabled);
  const Result<void> synced = deps.sync_autostart ? deps.sync_autostart(enabled) : sync_gui_launch_agent(enabled);
  if (synced) {
    auto s = deps.state->lock();
    s->config.gui_autostart = enabled;
    if (auto saved = save_config(deps, s->config); !saved)
      kMainActionsLog.warn("[gui:app] failed to save GUI autostart setting: {}", saved.error().text);
    return;
  }
  kMainActionsLog.warn("[gui:app] failed to change GUI autostart setting: {}", synced.error().text);
  if (deps.view == nullptr) return;
  deps.view->set_flag(MainFlag::run_at_login,
                      deps.autostart_enabled ? deps.autostart_enabled() : gui_autostart_enabled());
  status_line(deps, fmt::format("Failed to update autostart: {}", synced.error().text), false);
}

std::optional<SocketAddr> parse_manual_address(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (auto addr = SocketAddr::parse(trimmed)) return addr;
  const bool bare_v6 = trimmed.find(':') != std::string_view::npos && trimmed.find('[') == std::string_view::npos &&
                       trimmed.find('.') == std::string_view::npos;
  const std::string candidate = bare_v6 ? fmt::format("[{}]:{}", trimmed, kDefaultPeerPort)
                                        : fmt::format("{}:{}", trimmed, kDefaultPeerPort);
  return SocketAddr::parse(candidate);
}

void on_manual_connect(const MainActionDeps& deps, const std::string& text) {
  if (deps.view == nullptr) return;
  const std::string trimmed(trim_white_space(text));
  if (trimmed.empty()) return status_line(deps, "Enter a peer IP address", false);
  const std::optional<SocketAddr> addr = parse_manual_address(trimmed);
  if (!addr) return status_line(deps, fmt::format("Invalid address: {}", trimmed), false);

  const std::filesystem::path file = deps.peer_credentials_file.empty() ? paths::config_file_path("peer_credentials.bin")
                                                                         : deps.peer_credentials_file;
  // A file that is there but unreadable holds the user's remembered peers
  // all the same: it is used as empty and left alone, never written over.
  auto read = config::read_peer_credentials(file);
  std::vector<config::PeerCredential> credentials;
  if (read && *read) credentials = std::move(**read);
  std::optional<config::PeerCredential> credential;
  auto match = std::find_if(credentials.begin(), credentials.end(),
                            [&](const config::PeerCredential& c) { return c.addr == *addr; });
  if (match != credentials.end()) credential = *match;

  if (auto sent = send(deps, core_ipc::ManualConnect{*addr, credential}); !sent) {
    kMainActionsLog.warn("[gui:app] failed to send manual connect command: {}", sent.error().text);
    return status_line(deps, fmt::format("Failed to connect: {}", sent.error().text), false);
  }
  {
    auto s = deps.state->lock();
    s->config.device_name = text;
    (void)save_config(deps, s->config);
  }
  if (read) {
    if (create_private_dirs(file.parent_path()))
      (void)write_file_atomic(file, record::encode(credentials));
  }
  status_line(deps, fmt::format("Connecting to {}", addr->to_string()), true);
}

void settings_save_requested(const MainActionDeps& deps, const std::string& share_name, const std::string& password) {
  *deps.draft = SettingsDraft{deps.draft->revision + 1, share_name, password};
  save_now(deps, share_name, password);
}

void settings_edited(const MainActionDeps& deps, const std::string& share_name, const std::string& password) {
  *deps.draft = SettingsDraft{deps.draft->revision + 1, share_name, password};
  if (deps.loop == nullptr) return;
  const std::uint64_t seen = deps.draft->revision;
  deps.loop->single_shot(kSettingsEditDelay, [deps, seen] {
    if (deps.draft->revision != seen) return;
    save_now(deps, deps.draft->share_name, deps.draft->password);
  });
}

void toggle_input_device_sharing(const MainActionDeps& deps, const std::string& owner, const std::string& input,
                                 bool shared) {
  if (deps.view != nullptr && !deps.view->flag(MainFlag::stored_sharing_enabled)) return;
  if (auto sent = send(deps, core_ipc::SetInputDeviceShared{owner, input, shared}); !sent)
    kMainActionsLog.warn("[gui:app] failed to toggle input device sharing: {}", sent.error().text);
  auto s = deps.state->lock();
  if (!s->status) return;
  for (core_ipc::CoreInputMachine& machine : s->status->machines) {
    if (machine.device_id != owner) continue;
    for (core_ipc::InputDeviceInfo& device : machine.devices)
      if (device.id == input) device.shared = shared;
  }
}

void request_screenshot(const MainActionDeps& deps, const std::string& node_key) {
  std::optional<core_ipc::RequestScreenshot> request;
  {
    auto s = deps.state->lock();
    if (s->status) {
      for (const screen_layout::ScreenNode& node : s->status->layout.screens) {
        if (screen_layout::identity_key(node) != node_key) continue;
        request = core_ipc::RequestScreenshot{node.device_id, std::nullopt};
        if (const SocketAddr* addr = node.id.peer_addr()) request->target = *addr;
        break;
      }
    }
  }
  if (!request) {
    kMainActionsLog.warn("[gui:app] screenshot target not found key={}", node_key);
    return;
  }
  if (auto sent = send(deps, *request); !sent) kMainActionsLog.warn("[gui:app] failed to request screenshot: {}", sent.error().text);
}

void quit_app(const MainActionDeps& deps) {
  if (deps.core != nullptr) (void)deps.core->close_with(core_ipc::SetSharing{false});
  if (deps.remove_tray_item) deps.remove_tray_item();
  if (deps.quit_event_loop) deps.quit_event_loop();
}

bool link_allowed(std::string_view target, LinkSource source) {
  if (is_https_url(target)) return true;
  return source == LinkSource::AboutContact && plain_mailto(target);
}

void open_checked_link(const MainActionDeps& deps, const std::string& target, LinkSource source) {
  const std::string trimmed(trim_white_space(target));
  if (trimmed.empty()) return;
  if (!link_allowed(trimmed, source)) {
    kMainActionsLog.warn("[gui:app] refused to open a link that is not {}", source == LinkSource::AboutContact ? "https or mailto" : "https");
    return;
  }
  open(deps, trimmed);
}

void open_about_link(const MainActionDeps& deps, AboutLink link) {
  switch (link) {
    case AboutLink::Website:
      return open_checked_link(deps, std::string(kMakerWebsite), LinkSource::Outside);
    case AboutLink::Email:
      return open_checked_link(deps, fmt::format("mailto:{}", kContactEmail), LinkSource::AboutContact);
    case AboutLink::Toolkit:
      return open_checked_link(deps, std::string(kToolkitUrl), LinkSource::Outside);
  }
}

void open_settings_pane(const MainActionDeps& deps, std::string_view pane) { open(deps, std::string(pane)); }

void bind_main_actions(const MainActionDeps& deps, MainWindowCallbacks& callbacks) {
  callbacks.sharing_toggle_requested = [deps] { toggle_sharing(deps); };
  callbacks.sharing_set_requested = [deps](bool enabled) { set_sharing(deps, enabled); };
  callbacks.gui_autostart_changed = [deps](bool enabled) { set_gui_autostart(deps, enabled); };
  callbacks.manual_connect = [deps](const std::string& text) { on_manual_connect(deps, text); };
  callbacks.settings_submitted = [deps](const std::string& name, const std::string& password) {
    settings_save_requested(deps, name, password);
  };
  callbacks.settings_edited = [deps](const std::string& name, const std::string& password) {
    settings_edited(deps, name, password);
  };
  callbacks.input_device_sharing_toggled = [deps](const std::string& owner, const std::string& input, bool shared) {
    toggle_input_device_sharing(deps, owner, input, shared);
  };
  callbacks.screenshot_requested = [deps](const std::string& key) { request_screenshot(deps, key); };
  callbacks.quit_requested = [deps] { quit_app(deps); };
  callbacks.minimize_requested = [deps] {
    if (deps.view != nullptr && deps.tray != nullptr) hide_main_window_to_tray(*deps.view, *deps.state, *deps.tray);
  };
  callbacks.open_accessibility_settings = [deps] { open_settings_pane(deps, kAccessibilityPane); };
  callbacks.open_input_monitoring_settings = [deps] { open_settings_pane(deps, kInputMonitoringPane); };
  callbacks.open_firewall_settings = [deps] { open_settings_pane(deps, kFirewallPane); };
  callbacks.open_website = [deps] { open_about_link(deps, AboutLink::Website); };
}

}  // namespace pondrel::gui
