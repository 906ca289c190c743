#pragma once
// Asking the application firewall to let peers reach the core: once per
// start, as soon as the core listens, on a plain thread that nobody waits
// for. The outcome is only logged.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "config/app_config.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::firewall {

inline constexpr const char* kFirewallTool = "/usr/libexec/ApplicationFirewall/socketfilterfw";
inline constexpr int kListenPortChecks = 100;
inline constexpr std::chrono::milliseconds kListenPortPoll{100};

struct FirewallSetup {
  std::function<bool()> core_running;
  std::function<std::uint16_t()> listen_port;  // 0 until the listener has bound
  config::UiLanguage language = config::UiLanguage::English;

  // The system; tests hand in their own.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Result<std::filesystem::path>()> executable;
  platform::ToolRunner run_tool;
};

// The real sleep, executable path and tool runner around the three values.
FirewallSetup firewall_setup(std::function<bool()> core_running, std::function<std::uint16_t()> listen_port,
                             config::UiLanguage language);

// "status=exit status: 1, stdout=<empty>, stderr=..." for a finished run,
// "no output" for one that could not be started.
std::string command_summary(const Result<platform::ToolOutput>& run);

struct FirewallOutcome {
  bool success = false;
  std::string text;    // the success text, or the failure title
  std::string detail;  // failures only
};

// Adds the executable to the firewall and unblocks it; both commands run
// even when the first fails.
FirewallOutcome apply_firewall_rules(const FirewallSetup& setup);

// The thread body: waits up to about 10 s for the listen port, then applies
// the rules and logs the outcome. Ends quietly when the core stops first.
void firewall_setup_thread(const FirewallSetup& setup);

// Starts firewall_setup_thread on a detached thread.
void spawn_firewall_setup_thread(FirewallSetup setup);

}  // namespace pondrel::mac::firewall
