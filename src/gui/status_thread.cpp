#include "gui/status_thread.hpp"

#include <unistd.h>

#include <memory>
#include <thread>

#include "common/log.hpp"
#include "core_ipc/ipc_files.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kAppLog("pondrel::gui_app");
const log::Logger kIpcLog("pondrel::core_ipc");

constexpr auto kHeartbeatEvery = std::chrono::seconds(1);
constexpr auto kPassEvery = std::chrono::milliseconds(300);

}  // namespace

std::string make_session_id(const Clock& clock) {
  return std::to_string(::getpid()) + "-" + std::to_string(clock.unix_millis());
}

std::optional<core_ipc::CoreStatus> read_core_status() {
  return core_ipc::read_core_status_file(core_ipc::core_status_path());
}

std::vector<core_ipc::GuiCommand> take_gui_commands() {
  std::vector<core_ipc::GuiCommand> out;
  for (auto& file : core_ipc::take_command_file_bytes(core_ipc::gui_commands_dir())) {
    std::optional<core_ipc::GuiCommand> command;
    if (file.bytes) command = core_ipc::decode_gui_command(*file.bytes);
    if (!command) {
      kIpcLog.warn("[gui:ipc] ignored unreadable command {}", file.path.string());
      continue;
    }
    out.push_back(std::move(*command));
  }
  return out;
}

StatusPasses::StatusPasses(const Clock& clock, TrayHandle& tray, CoreLine& core)
    : clock_(clock),
      tray_(tray),
      core_(core),
      session_id_(make_session_id(clock)),
      last_heartbeat_(clock.now() - std::chrono::seconds(10)) {}

StatusReport StatusPasses::pass() {
  auto now = clock_.now();
  if (now - last_heartbeat_ >= kHeartbeatEvery) {
    last_heartbeat_ = now;
    // A line closed by the quit is no failure: the GUI has said its last.
    if (auto r = core_.send(core_ipc::GuiSessionHeartbeat{session_id_});
        !r && r.error().kind != ErrorKind::NotConnected)
      kAppLog.warn("[gui:app] failed to send GUI session heartbeat: {}", r.error().text);
  }
  StatusReport report;
  report.status = read_core_status();
  report.gui_commands = take_gui_commands();
  report.tray_actions = tray_.drain();
  return report;
}

void core_ipc_loop(StatusPasses& passes, UiLoop& loop, std::function<void(StatusReport)> handle,
                   std::function<void(std::chrono::milliseconds)> sleep) {
  if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  for (;;) {
    auto report = std::make_shared<StatusReport>(passes.pass());
    if (!loop.post([handle, report] { handle(std::move(*report)); })) return;
    sleep(kPassEvery);
  }
}

}  // namespace pondrel::gui
