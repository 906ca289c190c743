#pragma once
// Applying one status report on the UI thread: the sharing state the user
// asked for is reconciled with what the core reports (replayed once when
// they differ, shown as pending for up to 3 s after a switch), a layout drag
// in progress keeps its layout, a second instance's commands and the tray's
// clicks are carried out, and only when something visible changed are the
// main window's status texts, hints and models written again.
//
// A caller may rely on: GuiState is held only briefly (twice per report,
// once more for a Show click) and the only file written under it is the
// replay's command file; a report whose fingerprint equals the last one
// leaves the window untouched; a status stamped more than a few seconds in
// the future is stale, never fresh for ever.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "core_ipc/status_stamp.hpp"
#include "gui/core_line.hpp"
#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/status_thread.hpp"
#include "gui/tray.hpp"
#include "gui/ui_loop.hpp"
#include "gui/ui_texts.hpp"

namespace pondrel::gui {

// The window shows a status as fresh while its stamp is at most this old
// (the rule for stamps ahead of now: core_ipc/status_stamp.hpp).
inline constexpr std::int64_t kStatusMaxAgeMs = 2500;
using core_ipc::kStatusFutureToleranceMs;
using core_ipc::status_stamp_fresh;

// Everything visible the window shows of a status (or of none): equal
// fingerprints mean the window would be written the same way.
std::uint64_t status_fingerprint(const std::optional<core_ipc::CoreStatus>& status, bool fresh,
                                 const std::string& local_ip);

struct StatusRefreshDeps {
  MainWindowView* view = nullptr;  // null once the window is gone
  SharedGuiState* state = nullptr;
  const TrayHandle* tray = nullptr;
  UiLoop* loop = nullptr;
  // Where the replayed sharing state and the tray's Quit go (the Quit
  // closes it); nothing is sent without it.
  CoreLine* core = nullptr;
  // This machine's address; cached_local_ip when empty.
  std::function<std::string()> local_ip;
  // Ends the UI event loop (the tray's Quit).
  std::function<void()> quit_event_loop;
};

void refresh_status(const StatusRefreshDeps& deps, StatusReport report);

// The status part of the window for a status (or none), in the texts given.
void write_main_window_status(MainWindowView& view, const std::optional<core_ipc::CoreStatus>& status,
                              bool fresh, const std::string& local_ip, const UiTexts& texts);

// The problem notice of a status's recent events, as the window shows it.
struct ProblemNotice {
  bool visible = false;
  std::string text;
  double height = 92;
  bool accessibility = false;
  bool input_monitoring = false;
  bool input_device = false;
  bool firewall = false;
  bool operator==(const ProblemNotice&) const = default;
};
ProblemNotice problem_notice(const std::vector<std::string>& recent_events);

}  // namespace pondrel::gui
