#include "mac/launchctl/launchctl.hpp"

#include <fmt/format.h>

#include "common/text.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::launchctl {

Result<std::string> current_uid() {
  auto run = platform::run_tool({"id", "-u"});
  if (!run) return fail(run.error().kind, run.error().text);
  if (!run->success()) return fail(ErrorKind::Other, "id -u failed");
  return "gui/" + std::string(trim_ascii_space(run->stdout_text));
}

Result<int> bootout(const std::string& domain, const std::string& plist) {
  auto run = platform::run_tool({kLaunchctl, "bootout", domain, plist});
  if (!run) return unexpected(run.error());
  return run->exit_status;
}

Result<void> run_command_capture(const std::vector<std::string>& argv, std::string_view context) {
  auto run = platform::run_tool(argv);
  if (!run) return fail(run.error().kind, fmt::format("{}: {}", context, run.error().text));
  if (run->success()) return {};
  std::string status =
      run->exit_status >= 0 ? std::to_string(run->exit_status) : std::string("killed by signal");
  return fail(ErrorKind::Other, fmt::format("{} failed: status={}, stdout={}, stderr={}", context, status,
                                            lossy_ascii_trimmed_text(run->stdout_text),
                                            lossy_ascii_trimmed_text(run->stderr_text)));
}

}  // namespace pondrel::mac::launchctl
