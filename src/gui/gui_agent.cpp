#include "gui/gui_agent.hpp"

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "install/plist.hpp"
#include "mac/launchctl/launchctl.hpp"

namespace pondrel::gui {

namespace fs = std::filesystem;
using mac::launchctl::kLaunchctl;
using mac::launchctl::run_command_capture;

namespace {

constexpr const char* kNoHome = "cannot locate home directory";

Result<fs::path> program_or_running(const fs::path& program) {
  if (!program.empty()) return program;
  auto exe = paths::executable_path_or_error();
  if (!exe) return fail(exe.error().kind, "cannot locate current executable: " + exe.error().text);
  return *exe;
}

Result<void> as_text_error(const Error& e) { return fail(e.kind, e.text); }

}  // namespace

Result<fs::path> gui_launch_agent_plist_path() {
  auto home = paths::home_dir();
  if (!home) return fail(ErrorKind::NotFound, kNoHome);
  return *home / "Library" / "LaunchAgents" / (std::string(install::kGuiAgentLabel) + ".plist");
}

bool gui_autostart_enabled(const fs::path& program) {
  auto path = gui_launch_agent_plist_path();
  if (!path) return false;
  auto bytes = read_file(*path);
  if (!bytes) return false;
  std::string text(bytes->begin(), bytes->end());
  if (text.find(install::kStartMinimizedArg) == std::string::npos) return false;
  // An agent that starts another copy of the program is not ours to keep.
  auto exe = program_or_running(program);
  if (!exe) return false;
  return text.find("<string>" + install::xml_escape(exe->string()) + "</string>") != std::string::npos;
}

Result<void> sync_gui_launch_agent(bool enabled, const fs::path& program) {
  auto plist = gui_launch_agent_plist_path();
  if (!plist) return as_text_error(plist.error());
  auto domain = mac::launchctl::current_uid();
  if (!domain) return as_text_error(domain.error());

  if (!enabled) {
    (void)run_command_capture({kLaunchctl, "bootout", *domain, plist->string()}, "unload Pondrel GUI LaunchAgent");
    std::error_code ec;
    fs::remove(*plist, ec);
    return {};
  }

  if (auto r = create_private_dirs(plist->parent_path()); !r) return r;
  auto exe = program_or_running(program);
  if (!exe) return as_text_error(exe.error());
  auto logs = paths::log_dir();
  if (!logs) return fail(ErrorKind::NotFound, kNoHome);
  if (auto r = create_private_dirs(*logs); !r) return r;
  std::string text = install::gui_launch_agent_plist(exe->string(), (*logs / "gui.out.log").string(),
                                                     (*logs / "gui.err.log").string());
  if (auto r = write_file_atomic(*plist, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      !r)
    return r;
  // Usually not loaded; a failed unload means nothing.
  (void)run_command_capture({kLaunchctl, "bootout", *domain, plist->string()},
                            "unload stale Pondrel GUI LaunchAgent");
  if (auto r = run_command_capture({kLaunchctl, "bootstrap", *domain, plist->string()},
                                   "load Pondrel GUI LaunchAgent");
      !r)
    return r;
  return run_command_capture({kLaunchctl, "enable", *domain + "/" + std::string(install::kGuiAgentLabel)},
                             "enable Pondrel GUI LaunchAgent");
}

}  // namespace pondrel::gui
