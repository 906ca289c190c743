#include "gui/core_health.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "core_ipc/ipc_files.hpp"
#include "core_ipc/status_stamp.hpp"
#include "gui/status_refresh.hpp"
#include "install/core_agent.hpp"
#include "mac/launchctl/launchctl.hpp"
#include "mac/machine/processes.hpp"
#include "mac/single_instance/single_instance.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kCoreHealthLog("pondrel::gui_app");

constexpr int kPolls = 20;
constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr const char* kCoreName = "pondrel-core";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// The first program argument of the installed core agent, unescaped.
std::optional<std::string> installed_agent_program(const std::string& plist) {
  auto key = plist.find("<key>ProgramArguments</key>");
  if (key == std::string::npos) return std::nullopt;
  auto open = plist.find("<string>", key);
  if (open == std::string::npos) return std::nullopt;
  open += std::strlen("<string>");
  auto close = plist.find("</string>", open);
  if (close == std::string::npos) return std::nullopt;
  std::string path = plist.substr(open, close - open);
  path = replace_all(path, "&quot;", "\"");
  path = replace_all(path, "&apos;", "'");
  path = replace_all(path, "&gt;", ">");
  path = replace_all(path, "&lt;", "<");
  return replace_all(path, "&amp;", "&");
}

bool runs_from(const std::vector<CoreProcess>& listed, const fs::path& canonical) {
  return std::any_of(listed.begin(), listed.end(),
                     [&](const CoreProcess& p) { return canonical_or_same(p.path) == canonical; });
}

void unload_mismatched_agent(const fs::path& expected) {
  auto plist_path = install::launch_agent_plist_path();
  if (!plist_path) return;
  auto bytes = read_file(*plist_path);
  if (!bytes) return;
  std::string text(bytes->begin(), bytes->end());
  auto installed = installed_agent_program(text);
  if (!installed) return;
  if (canonical_or_same(*installed) == canonical_or_same(expected)) return;
  kCoreHealthLog.warn("[gui:app] unloading mismatched macOS core LaunchAgent path={} expected={}", *installed,
            expected.string());
  auto domain = mac::launchctl::current_uid();
  if (!domain) return;
  auto status = mac::launchctl::bootout(*domain, plist_path->string());
  if (!status) {
    kCoreHealthLog.warn("[gui:app] failed to unload mismatched macOS core LaunchAgent {}: {}", plist_path->string(),
              status.error().text);
  } else if (*status != 0) {
    kCoreHealthLog.warn("[gui:app] launchctl bootout {} exited with status {}", plist_path->string(), *status);
  }
}

// Returns the file written, which is meant for the core being stopped only.
std::optional<fs::path> request_shutdown(CoreLine& core) {
  auto r = core.send(core_ipc::Shutdown{});
  if (!r) {
    kCoreHealthLog.warn("[gui:app] failed to send stale core shutdown request: {}", r.error().text);
    return std::nullopt;
  }
  return *r;
}

void force_stop(const CoreProcess& p) {
  if (!mac::machine::terminate_process(p.pid))
    kCoreHealthLog.warn("[gui:app] failed to force-stop stale pondrel-core pid={} path={}", p.pid, p.path.string());
}

// Deletes the command files a gone core left, keeping those named from
// keep_from on: they were written for the core about to start. The
// shutdown requests this call wrote were for the old core and go too.
void clear_stale_commands(std::int64_t keep_from, const std::vector<fs::path>& own_shutdowns) {
  std::error_code ec;
  for (const fs::path& path : core_ipc::command_file_paths(core_ipc::core_commands_dir())) {
    auto t = command_file_time(path);
    if (t && *t >= keep_from) continue;
    fs::remove(path, ec);
  }
  for (const fs::path& path : own_shutdowns) fs::remove(path, ec);
}

}  // namespace

std::string_view core_start_outcome_name(CoreStartOutcome o) {
  return o == CoreStartOutcome::AlreadyRunning ? "AlreadyRunning" : "Spawned";
}

fs::path single_instance_socket_path(std::string_view name) { return mac::single_instance::socket_path(name); }

bool core_socket_alive() { return mac::single_instance::answers(single_instance_socket_path("core")); }

bool core_status_fresh(const Clock& clock) {
  auto status = core_ipc::read_core_status_file(core_ipc::core_status_path());
  if (!status) return false;
  return status_stamp_fresh(status->updated_at_ms, clock.unix_millis(), core_ipc::kCoreAliveStatusAgeMs);
}

std::vector<CoreProcess> list_core_processes() {
  const std::vector<long> named = mac::machine::own_processes_named(kCoreName);
  std::vector<CoreProcess> out;
  for (long pid : named) {
    // A core starting one of its tools: until its exec the child carries
    // the core's name and image. No core starts a core, so a child of a
    // listed core is such a tool, never a second core to stop.
    const auto parent = mac::machine::process_parent(pid);
    if (parent && std::find(named.begin(), named.end(), *parent) != named.end()) continue;
    if (auto exe = mac::machine::process_executable(pid)) out.push_back({pid, *exe});
  }
  return out;
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

std::optional<std::int64_t> command_file_time(const fs::path& path) {
  std::string name = path.filename().string();
  std::int64_t ms = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), ms);
  if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
    return std::nullopt;
  return ms;
}

Result<CoreStartOutcome> ensure_core_running(const CoreStartContext& ctx) {
  const Clock& clock = ctx.clock != nullptr ? *ctx.clock : system_clock();
  auto sleep = ctx.sleep ? ctx.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  const std::int64_t keep_from =
      ctx.keep_commands_from_ms.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());

  // 1. Locate this installation's core.
  fs::path exe = ctx.gui_executable;
  if (exe.empty()) {
    auto running = paths::executable_path_or_error();
    if (!running) return fail(ErrorKind::NotFound, "cannot locate Pondrel GUI executable: " + running.error().text);
    exe = *running;
  }
  fs::path folder = exe.parent_path();
  if (folder.empty()) return fail(ErrorKind::NotFound, "cannot locate parent directory for " + exe.string());
  const fs::path expected = folder / kCoreName;
  std::error_code ec;
  if (!fs::exists(expected, ec)) return fail(ErrorKind::NotFound, "cannot locate Pondrel core at " + expected.string());
  const fs::path own = canonical_or_same(expected);
  std::vector<fs::path> own_shutdowns;
  CoreLine own_line;
  CoreLine& line = ctx.core != nullptr ? *ctx.core : own_line;
  auto ask_to_exit = [&] {
    if (auto p = request_shutdown(line)) own_shutdowns.push_back(*p);
  };

  // 2. A core agent of another copy would start that copy's core again.
  unload_mismatched_agent(expected);

  // 3. Cores of other installations.
  auto listed = list_core_processes();
  bool own_running = runs_from(listed, own);
  std::vector<CoreProcess> others;
  for (const CoreProcess& p : listed)
    if (canonical_or_same(p.path) != own) others.push_back(p);
  if (!others.empty()) {
    if (!own_running) {
      // Shutdown reaches whichever core reads the folder; with our own core
      // running it would stop that one too.
      kCoreHealthLog.warn("[gui:app] asking stale pondrel-core to exit before force stop: count={}", others.size());
      ask_to_exit();
      for (int i = 0; i < kPolls && !others.empty(); ++i) {
        sleep(kPollEvery);
        auto now_listed = list_core_processes();
        std::erase_if(others, [&](const CoreProcess& o) { return !runs_from(now_listed, canonical_or_same(o.path)); });
      }
    }
    if (!others.empty()) {
      for (const CoreProcess& o : others) {
        kCoreHealthLog.warn("[gui:app] stopping stale pondrel-core pid={} path={}", o.pid, o.path.string());
        force_stop(o);
      }
      for (int i = 0; i < kPolls; ++i) {
        auto now_listed = list_core_processes();
        bool any = std::any_of(others.begin(), others.end(),
                               [&](const CoreProcess& o) { return runs_from(now_listed, canonical_or_same(o.path)); });
        if (!any) break;
        sleep(kPollEvery);
      }
    }
  }

  // 4. This installation's core.
  if (core_socket_alive()) {
    if (runs_from(list_core_processes(), own) && core_status_fresh(clock)) return CoreStartOutcome::AlreadyRunning;
    kCoreHealthLog.warn("[gui:app] existing pondrel-core is stale or unhealthy; requesting restart");
    std::vector<CoreProcess> targets;
    for (const CoreProcess& p : list_core_processes())
      if (canonical_or_same(p.path) == own) targets.push_back(p);
    if (!targets.empty()) {
      ask_to_exit();
      bool gone = false;
      for (int i = 0; i < kPolls && !gone; ++i) {
        sleep(kPollEvery);
        gone = !runs_from(list_core_processes(), own);
      }
      if (!gone) {
        for (const CoreProcess& t : targets) {
          kCoreHealthLog.warn("[gui:app] force-stopping stale pondrel-core pid={} path={}", t.pid, t.path.string());
          force_stop(t);
        }
        for (int i = 0; i < kPolls; ++i) {
          sleep(kPollEvery);
          if (!runs_from(list_core_processes(), own)) break;
        }
      }
    }
    if (core_socket_alive())
      return fail(ErrorKind::Other, "existing Pondrel core is not responding and could not be stopped");
  }

  // 5. Start it.
  clear_stale_commands(keep_from, own_shutdowns);
  fs::remove(core_ipc::core_status_path(), ec);
  auto child = mac::machine::start_program(expected, "pondrel-core-wait");
  if (!child) return fail(child.error().kind, "failed to start Pondrel core: " + child.error().text);
  return CoreStartOutcome::Spawned;
}

}  // namespace pondrel::gui
