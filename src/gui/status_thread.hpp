#pragma once
// The GUI's status thread: each pass it keeps the GUI session alive with a
// heartbeat command (at most one a second), reads the core's status file,
// takes the GUI command files a second instance left, drains the tray's
// actions, and hands all of it to the UI thread as one report.
//
// A caller may rely on: the first pass sends a heartbeat before it reads the
// status; a failed heartbeat is tried again a whole second later, not at the
// next pass; the loop ends at the first report the UI loop refuses.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "core_ipc/gui_command.hpp"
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

// One thread's passes. send writes a command file (the real one by default).
class StatusPasses {
 public:
  using Send = std::function<Result<void>(const core_ipc::CoreCommand&)>;
  StatusPasses(const Clock& clock, TrayHandle& tray, Send send = {});
  StatusReport pass();
  const std::string& session_id() const { return session_id_; }

 private:
  const Clock& clock_;
  TrayHandle& tray_;
  Send send_;
  std::string session_id_;
  Clock::Instant last_heartbeat_;
};

// The thread's body: passes 300 ms apart, each report posted to the UI loop
// where handle runs it; returns once the loop refuses a report. sleep waits
// between passes (the real sleep by default).
void core_ipc_loop(StatusPasses& passes, UiLoop& loop, std::function<void(StatusReport)> handle,
                   std::function<void(std::chrono::milliseconds)> sleep = {});

}  // namespace pondrel::gui
