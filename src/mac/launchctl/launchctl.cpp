#include "mac/launchctl/launchctl.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::launchctl {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string lossy_trimmed(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t good = valid_utf8_prefix(data + i, bytes.size() - i);
    out.append(bytes.substr(i, good));
    i += good;
    if (i >= bytes.size()) break;
    // One replacement character per offending byte keeps the rest readable.
    out += "\xEF\xBF\xBD";
    ++i;
  }
  return std::string(trim(out));
}

Result<std::string> current_uid() {
  auto run = platform::run_tool({"id", "-u"});
  if (!run) return fail(run.error().kind, run.error().text);
  if (!run->success()) return fail(ErrorKind::Other, "id -u failed");
  return "gui/" + std::string(trim(run->stdout_text));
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
                                            lossy_trimmed(run->stdout_text), lossy_trimmed(run->stderr_text)));
}

}  // namespace pondrel::mac::launchctl
