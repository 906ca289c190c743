#pragma once
// The GUI's status thread: each pass it keeps the GUI session alive with a
// heartbeat command (at most one a second), reads the core's status file,
// takes the GUI command files a second instance left, drains the tray's
// actions, and hands all of it to the UI thread as one report.
//
// A caller may rely on: the first pass sends a heartbeat before it reads the
// status; a failed heartbeat is tried again a whole second later, not at the
// next pass; no heartbeat follows the GUI's last command (core_line.hpp);
// the loop ends at the first report the UI loop refuses.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "core_ipc/gui_command.hpp"
#include "gui/core_line.hpp"
#include "gui/tray.hpp"
#include "gui/ui_loop.hpp"

namespace pondrel::gui {

struct StatusReport {
  std::optional<core_ipc::CoreStatus> status;
  std::vector<core_ipc::GuiCommand> gui_commands;  // in file-name order
  std::vector<TrayAction> tray_actions;            // in arrival order
};

// "<pid>-<unix ms>", made once per GUI process.
std::string make_session_id(const Clock& clock);

// The status of the core's file: the current layout or an older one; none
// when missing or undecodable.
std::optional<core_ipc::CoreStatus> read_core_status();

// Takes the GUI command files in name order; each is deleted, and one that
// can't be read or decoded is logged and skipped.
std::vector<core_ipc::GuiCommand> take_gui_commands();

// One thread's passes; the heartbeats go through the GUI's line to the
// core, so none is written once the GUI has quit.
class StatusPasses {
 public:
  StatusPasses(const Clock& clock, TrayHandle& tray, CoreLine& core);
  StatusReport pass();
  const std::string& session_id() const { return session_id_; }

 private:
  const Clock& clock_;
  TrayHandle& tray_;
  CoreLine& core_;
  std::string session_id_;
  Clock::Instant last_heartbeat_;
};

// The thread's body: passes 300 ms apart, each report posted to the UI loop
// where handle runs it; returns once the loop refuses a report. sleep waits
// between passes (the real sleep by default).
void core_ipc_loop(StatusPasses& passes, UiLoop& loop, std::function<void(StatusReport)> handle,
                   std::function<void(std::chrono::milliseconds)> sleep = {});

}  // namespace pondrel::gui
