#include "install/core_agent.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "install/plist.hpp"
#include "mac/launchctl/launchctl.hpp"

namespace pondrel::install {

using mac::launchctl::current_uid;
using mac::launchctl::kLaunchctl;
using mac::launchctl::run_command_capture;

namespace fs = std::filesystem;

namespace {

const log::Logger kCoreAgentLog("pondrel::install");

constexpr const char* kNoHome = "cannot locate home directory";

Result<fs::path> running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ErrorKind::NotFound, fmt::format("cannot locate current executable: {}", ec.message()));
  return p;
}

// Folders made here (the agents folder, the log folder) are the user's
// alone, whatever the umask: nobody else may place an agent or read the
// core's logs.
Result<void> create_folder(const fs::path& folder) { return create_private_dirs(folder); }

}  // namespace

Result<fs::path> launch_agent_plist_path() {
  auto home = paths::home_dir();
  if (!home) return fail(ErrorKind::NotFound, kNoHome);
  return *home / "Library" / "LaunchAgents" / (std::string(kCoreAgentLabel) + ".plist");
}

Result<std::string> install_core_launch_agent() {
  auto exe = running_executable();
  if (!exe) return fail(exe.error().kind, exe.error().text);
  fs::path program = exe->parent_path() / "pondrel-core";
  std::error_code ec;
  if (exe->parent_path().empty() || !fs::exists(program, ec))
    return fail(ErrorKind::NotFound, fmt::format("cannot locate {} next to {}", "pondrel-core", exe->string()));

  auto plist_path = launch_agent_plist_path();
  if (!plist_path) return fail(plist_path.error().kind, plist_path.error().text);
  if (auto r = create_folder(plist_path->parent_path()); !r) return fail(r.error().kind, r.error().text);

  auto log_folder = paths::log_dir();
  if (!log_folder) return fail(ErrorKind::NotFound, kNoHome);
  if (auto r = create_folder(*log_folder); !r) return fail(r.error().kind, r.error().text);

  std::string text = core_launch_agent_plist(program.string(), (*log_folder / "core.out.log").string(),
                                             (*log_folder / "core.err.log").string());
  if (auto r = write_file_atomic(*plist_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                        text.size()));
      !r)
    return fail(r.error().kind, r.error().text);

  auto domain = current_uid();
  if (!domain) return fail(domain.error().kind, domain.error().text);
  std::string target = *domain + "/" + std::string(kCoreAgentLabel);

  // Nothing may be loaded yet, so a failed unload means nothing.
  (void)run_command_capture({kLaunchctl, "bootout", *domain, plist_path->string()},
                            "unload stale Pondrel LaunchAgent");
  if (auto r = run_command_capture({kLaunchctl, "bootstrap", *domain, plist_path->string()},
                                   "load Pondrel LaunchAgent");
      !r)
    return fail(r.error().kind, r.error().text);
  if (auto r = run_command_capture({kLaunchctl, "enable", target}, "enable Pondrel LaunchAgent"); !r)
    return fail(r.error().kind, r.error().text);
  // RunAtLoad has usually started it already; -k restarts a running one.
  (void)run_command_capture({kLaunchctl, "kickstart", "-k", target}, "start Pondrel LaunchAgent");

  return fmt::format("Pondrel installed. LaunchAgent {} starts {} at login.", kCoreAgentLabel, "PondrelCore");
}

Result<std::string> uninstall_core_launch_agent() {
  auto plist_path = launch_agent_plist_path();
  if (!plist_path) return fail(plist_path.error().kind, plist_path.error().text);
  auto domain = current_uid();
  if (!domain) return fail(domain.error().kind, domain.error().text);
  (void)run_command_capture({kLaunchctl, "bootout", *domain, plist_path->string()}, "unload Pondrel LaunchAgent");
  std::error_code ec;
  fs::remove(*plist_path, ec);
  return std::string("Pondrel LaunchAgent removed");
}

int report_install_outcome(const Result<std::string>& outcome) {
  if (outcome) {
    kCoreAgentLog.info("[install] {}", *outcome);
    std::fprintf(stdout, "%s\n", outcome->c_str());
    std::fflush(stdout);
    return 0;
  }
  kCoreAgentLog.warn("[install] {}", outcome.error().text);
  std::fprintf(stderr, "%s\n", outcome.error().text.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace pondrel::install
