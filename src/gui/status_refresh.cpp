#include "gui/status_refresh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "common/fnv.hpp"
#include "common/log.hpp"
#include "common/record.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/actions.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/layout_drag.hpp"
#include "gui/layout_edits.hpp"
#include "gui/preview.hpp"
#include "screen_layout/identity.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kStatusRefreshLog("pondrel::gui_app");

constexpr auto kSharingAckTimeout = std::chrono::seconds(3);

std::string text_of(const UiTexts& texts, UiText t) { return std::string(texts[t]); }

const screen_layout::ScreenNode* first_local(const screen_layout::ScreenLayout& layout) {
  auto it = std::find_if(layout.screens.begin(), layout.screens.end(),
                         [](const screen_layout::ScreenNode& n) { return n.id.is_local(); });
  return it == layout.screens.end() ? nullptr : &*it;
}

bool status_fresh_now(const core_ipc::CoreStatus& status, const Clock& clock) {
  return status_stamp_fresh(status.updated_at_ms, clock.unix_millis(), kStatusMaxAgeMs);
}

// Step one of a report: the user's sharing choice against the core's.
void reconcile_sharing(const StatusRefreshDeps& deps, GuiState& s, core_ipc::CoreStatus& status) {
  const Clock& clock = deps.loop->clock();
  if (!s.requested_sharing_at) {
    if (!status_fresh_now(status, clock) || s.sharing_enabled == status.sharing_enabled) return;
    kStatusRefreshLog.info("[gui:app] replaying desired sharing state after core/status mismatch: desired={} status={} seq={}",
              s.sharing_enabled, status.sharing_enabled, status.sequence);
    if (auto sent = send_over(deps.core, core_ipc::SetSharing{s.sharing_enabled}); !sent) {
      kStatusRefreshLog.warn("[gui:app] failed to replay sharing state to core: {}", sent.error().text);
      return;
    }
    s.requested_sharing = s.sharing_enabled;
    s.requested_sharing_at = clock.now();
    status.sharing_enabled = s.sharing_enabled;
    set_screen_enabled(status.layout, screen_layout::ScreenNodeId::local(), s.sharing_enabled, clock);
    return;
  }
  if (s.requested_sharing == status.sharing_enabled) {
    s.requested_sharing_at.reset();
  } else if (clock.now() - *s.requested_sharing_at >= kSharingAckTimeout) {
    kStatusRefreshLog.warn("[gui:app] core sharing ack timed out: desired={} status={} seq={}", s.requested_sharing,
              status.sharing_enabled, status.sequence);
    s.requested_sharing_at.reset();
  } else {
    status.sharing_enabled = s.requested_sharing;
    set_screen_enabled(status.layout, screen_layout::ScreenNodeId::local(), s.requested_sharing, clock);
  }
}

void run_tray_actions(const StatusRefreshDeps& deps, const std::vector<TrayAction>& actions) {
  static const TrayHandle kNoTray;
  const TrayHandle& tray = deps.tray != nullptr ? *deps.tray : kNoTray;
  for (TrayAction action : actions) {
    switch (action) {
      case TrayAction::DoubleClick:
        if (deps.view != nullptr) show_main_window(*deps.view, *deps.state, tray, *deps.loop);
        break;
      case TrayAction::Show: {
        const bool hidden = deps.state->lock()->hidden_to_tray;
        if (deps.view == nullptr) break;
        if (hidden) show_main_window(*deps.view, *deps.state, tray, *deps.loop);
        else hide_main_window_to_tray(*deps.view, *deps.state, tray);
        break;
      }
      case TrayAction::Quit:
        if (deps.core != nullptr) (void)deps.core->close_with(core_ipc::SetSharing{false});
        if (deps.quit_event_loop) deps.quit_event_loop();
        break;
    }
  }
}

std::size_t char_count(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool contains_any(std::string_view line, std::string_view lower, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return line.find(w) != std::string_view::npos || lower.find(w) != std::string_view::npos;
  });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void add_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
  record::encode_into(out, std::string(s));
}

}  // namespace

std::uint64_t status_fingerprint(const std::optional<core_ipc::CoreStatus>& status, bool fresh,
                                 const std::string& local_ip) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(status ? 1 : 0);
  if (status) {
    const core_ipc::CoreStatus& s = *status;
    record::encode_into(bytes, fresh);
    record::encode_into(bytes, s.core_running);
    record::encode_into(bytes, s.sharing_enabled);
    record::encode_into(bytes, s.listen_port);
    add_bytes(bytes, local_ip);
    record::encode_into(bytes, s.connected_count);
    add_bytes(bytes, s.status_text);
    record::encode_into(bytes, s.input_ready);
    record::encode_into(bytes, s.focus_device);
    record::encode_into(bytes, s.source_device);
    if (s.transfer) record::encode_into(bytes, *s.transfer);
    record::encode_into(bytes, s.recent_events);
    record::encode_into(bytes, s.layout);
    record::encode_into(bytes, s.machines);
  }
  return fnv1a_64(bytes);
}

ProblemNotice problem_notice(const std::vector<std::string>& recent_events) {
  ProblemNotice notice;
  const std::vector<std::string> lines = problem_notice_lines(recent_events);
  if (lines.empty()) return notice;
  notice.visible = true;
  std::size_t wrapped = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i > 0) notice.text += '\n';
    notice.text += line;
    const std::string lower = ascii_lower(line);
    notice.accessibility |= contains_any(line, lower, {"辅助功能", "輔助功能", "accessibility"});
    notice.input_monitoring |= contains_any(line, lower, {"输入监控", "輸入監控", "input monitoring"});
    notice.input_device |= contains_any(line, lower, {"/dev/uinput", "/dev/input", "uinput", "event*"});
    notice.firewall |= contains_any(line, lower, {"防火墙", "防火牆", "firewall", "tcp port"});
    const std::size_t text_lines = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')) + 1;
    const std::size_t by_width = (char_count(line) + 88) / 89;
    wrapped += std::max<std::size_t>({text_lines, by_width, 1});
  }
  const bool hint = notice.accessibility || notice.input_monitoring || notice.input_device || notice.firewall;
  notice.height = std::clamp((hint ? 30.0 : 0.0) + static_cast<double>(wrapped) * 18 + 32, 74.0, 190.0);
  return notice;
}

void write_main_window_status(MainWindowView& view, const std::optional<core_ipc::CoreStatus>& status,
                              bool fresh, const std::string& local_ip, const UiTexts& texts) {
  auto set_hints = [&](const ProblemNotice& n) {
    view.set_flag(MainFlag::needs_accessibility, n.accessibility);
    view.set_flag(MainFlag::needs_input_monitoring, n.input_monitoring);
    view.set_flag(MainFlag::needs_input_device_access, n.input_device);
    view.set_flag(MainFlag::needs_firewall, n.firewall);
  };
  if (!status) {
    set_status_message(view, text_of(texts, UiText::core_not_running_text), false);
    view.set_text(MainText::share_input_text, text_of(texts, UiText::share_input_text));
    view.set_flag(MainFlag::sharing_active, false);
    fit_label_widths(view);
    view.set_text(MainText::core_details_text, fmt::format("{}...", texts[UiText::core_not_running_text]));
    view.set_text(MainText::dpi_value_text, "");
    view.set_text(MainText::connected_count_text, format_connected_count(0, selected_language(view)));
    view.set_text(MainText::layout_summary_text, "No layout data yet.");
    view.set_machines({});
    view.set_recent_connections({});
    view.set_input_device_rows({});
    view.set_flag(MainFlag::has_recent_connections, false);
    view.set_flag(MainFlag::input_devices_enabled, false);
    view.set_flag(MainFlag::status_banner_visible, false);
    view.set_flag(MainFlag::permission_notice_visible, false);
    set_hints(ProblemNotice{});
    return;
  }
  const core_ipc::CoreStatus& s = *status;
  set_status_message(view,
                     text_of(texts, !fresh             ? UiText::core_status_stale_text
                                    : s.sharing_enabled ? UiText::running_text
                                                        : UiText::not_shared_text),
                     fresh && s.sharing_enabled && s.input_ready);
  view.set_text(MainText::share_input_text,
                text_of(texts, s.sharing_enabled ? UiText::stop_sharing_text : UiText::share_input_text));
  view.set_flag(MainFlag::sharing_active, s.sharing_enabled);
  fit_label_widths(view);

  const screen_layout::ScreenNode* local = first_local(s.layout);
  const std::string local_text = local != nullptr ? screen_node_details_text(*local) : "Local screen is not available";
  view.set_text(MainText::core_details_text,
                fmt::format("{}\nListen port: {}\nPeers: {}", local_text, s.listen_port, s.connected_count));
  view.set_text(MainText::local_address_text,
                s.listen_port != 0 ? fmt::format("{}:{}", local_ip, s.listen_port) : local_ip);
  view.set_text(MainText::dpi_value_text,
                local == nullptr ? std::string()
                                 : fmt::format("{}x{} DPI {:.2f}x", local->width, local->height,
                                               static_cast<double>(local->scale_milli) / 1000.0));
  view.set_text(MainText::connected_count_text, format_connected_count(s.connected_count, selected_language(view)));

  std::string summary;
  for (const screen_layout::ScreenNode& node : s.layout.screens) {
    if (!summary.empty()) summary += "\n\n";
    summary += screen_node_details_text(node);
  }
  view.set_text(MainText::layout_summary_text, s.layout.screens.empty() ? "No screens in layout." : summary);

  const PreviewTransform transform = layout_preview_geometry(s.layout.screens, texts);
  view.set_machines(
      screen_tile_rows(s.layout.screens, transform, s.machines, s.focus_device, s.source_device, local_ip));
  if (!s.layout.screens.empty() && view.string(MainString::machine_details_key).empty())
    show_screen_node_details(view, s.layout.screens.front(), local_ip);

  auto recent = recent_connection_rows(s.layout, texts);
  const bool any_recent = !recent.empty();
  view.set_recent_connections(std::move(recent));
  view.set_flag(MainFlag::has_recent_connections, any_recent);

  std::vector<InputDeviceEntry> devices;
  for (const core_ipc::CoreInputMachine& machine : s.machines) {
    for (InputDeviceEntry& e : input_device_entries(machine, std::nullopt)) devices.push_back(std::move(e));
  }
  view.set_flag(MainFlag::input_devices_enabled, view.flag(MainFlag::stored_sharing_enabled) && !devices.empty());
  view.set_input_device_rows(std::move(devices));

  if (s.transfer) {
    const core_ipc::CoreTransferProgress& t = *s.transfer;
    view.set_flag(MainFlag::status_banner_visible, true);
    if (t.total == 0) {
      view.set_text(MainText::transfer_progress_text, fmt::format("{}: {}", t.label, format_byte_size(t.done)));
    } else {
      const double percent =
          std::min(100.0, static_cast<double>(t.done) / static_cast<double>(t.total) * 100.0);
      view.set_text(MainText::transfer_progress_text,
                    fmt::format("{}: {}/{} ({:.1f}%)", t.label, format_byte_size(t.done),
                                format_byte_size(t.total), percent));
    }
  } else {
    view.set_flag(MainFlag::status_banner_visible, false);
    view.set_text(MainText::transfer_progress_text, "");
  }

  const ProblemNotice notice = problem_notice(s.recent_events);
  view.set_flag(MainFlag::permission_notice_visible, notice.visible);
  view.set_text(MainText::permission_notice_text, notice.text);
  view.set_length(MainLength::permission_notice_height, notice.height);
  set_hints(notice);
}

void refresh_status(const StatusRefreshDeps& deps, StatusReport report) {
  if (deps.view == nullptr) return;
  const Clock& clock = deps.loop->clock();
  std::optional<core_ipc::CoreStatus> status = std::move(report.status);
  bool hold_window = false;
  {
    auto s = deps.state->lock();
    if (status) reconcile_sharing(deps, *s, *status);
    hold_window = hold_dragged_layout(*s, status, clock.now());
    s->status = status;
  }

  for (const core_ipc::GuiCommand& command : report.gui_commands) {
    if (std::holds_alternative<core_ipc::ShowMainWindow>(command) && deps.view != nullptr) {
      static const TrayHandle kNoTray;
      show_main_window(*deps.view, *deps.state, deps.tray != nullptr ? *deps.tray : kNoTray, *deps.loop);
    }
  }
  run_tray_actions(deps, report.tray_actions);

  const bool fresh = status && status_fresh_now(*status, clock);
  const std::string local_ip = !status ? std::string() : deps.local_ip ? deps.local_ip() : cached_local_ip();
  const std::uint64_t fingerprint = status_fingerprint(status, fresh, local_ip);
  {
    auto s = deps.state->lock();
    if (hold_window || s->status_fingerprint == fingerprint) return;
    s->status_fingerprint = fingerprint;
  }
  write_main_window_status(*deps.view, status, fresh, local_ip, localized_texts(selected_language(*deps.view)));
}

}  // namespace pondrel::gui
