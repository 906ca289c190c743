#include "mac/firewall/firewall.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "mac/firewall/firewall_texts.hpp"

namespace pondrel::mac::firewall {

namespace {

const log::Logger kFirewallLog("pondrel::core");

std::string stream_text(const std::string& bytes) {
  std::string text = lossy_ascii_trimmed_text(bytes);
  return text.empty() ? "<empty>" : text;
}

}  // namespace

FirewallSetup firewall_setup(std::function<bool()> core_running, std::function<std::uint16_t()> listen_port,
                             config::UiLanguage language) {
  FirewallSetup setup;
  setup.core_running = std::move(core_running);
  setup.listen_port = std::move(listen_port);
  setup.language = language;
  setup.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  setup.executable = [] { return paths::executable_path_or_error(); };
  setup.run_tool = platform::default_tool_runner();
  return setup;
}

std::string command_summary(const Result<platform::ToolOutput>& run) {
  if (!run) return "no output";
  return fmt::format("status={}, stdout={}, stderr={}", platform::exit_status_text(*run),
                     stream_text(run->stdout_text), stream_text(run->stderr_text));
}

FirewallOutcome apply_firewall_rules(const FirewallSetup& setup) {
  const FirewallTexts& texts = firewall_texts(setup.language);
  auto exe = setup.executable();
  if (!exe) {
    return {false, std::string(texts.path_title),
            fmt::format(fmt::runtime(texts.path_detail), "macOS", exe.error().text)};
  }
  std::string path = exe->string();
  auto add = setup.run_tool({kFirewallTool, "--add", path});
  auto unblock = setup.run_tool({kFirewallTool, "--unblockapp", path});
  if (add && add->success() && unblock && unblock->success()) return {true, std::string(texts.success), {}};
  return {false, std::string(texts.tool_title),
          fmt::format(fmt::runtime(texts.tool_detail), command_summary(add), command_summary(unblock))};
}

void firewall_setup_thread(const FirewallSetup& setup) {
  bool listening = false;
  for (int check = 0; check < kListenPortChecks; ++check) {
    if (!setup.core_running()) return;
    if (setup.listen_port() != 0) {
      listening = true;
      break;
    }
    setup.sleep(kListenPortPoll);
  }
  if (!listening) {
    kFirewallLog.warn("[core] timed out waiting for listen port before applying system rules");
    return;
  }
  FirewallOutcome outcome = apply_firewall_rules(setup);
  if (outcome.success)
    kFirewallLog.info("[core] {}", outcome.text);
  else
    kFirewallLog.warn("[core] {}: {}", outcome.text, outcome.detail);
}

void spawn_firewall_setup_thread(FirewallSetup setup) {
  try {
    std::thread([setup = std::move(setup)] { firewall_setup_thread(setup); }).detach();
  } catch (const std::system_error& e) {
    // Nothing depends on the rules; a core without them still runs.
    kFirewallLog.warn("[core] firewall setup thread failed to start: {}", e.what());
  }
}

}  // namespace pondrel::mac::firewall
