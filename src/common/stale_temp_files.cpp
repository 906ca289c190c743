#include "common/stale_temp_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <set>
#include <string>
#include <system_error>

namespace pondrel {

namespace fs = std::filesystem;

namespace {

template <class T>
bool parse_decimal(std::string_view text, T& out) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<TempFileName> parse_temp_file_name(std::string_view file_name) {
  constexpr std::string_view kMark = "tmp-";
  std::string_view rest;
  if (file_name.starts_with(kMark)) {
    rest = file_name.substr(kMark.size());
  } else if (auto at = file_name.rfind(".tmp-"); at != std::string_view::npos && at > 0) {
    rest = file_name.substr(at + 1 + kMark.size());
  } else {
    return std::nullopt;
  }
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  TempFileName name;
  if (!parse_decimal(rest.substr(0, dash), name.pid) || name.pid <= 0) return std::nullopt;
  if (!parse_decimal(rest.substr(dash + 1), name.unix_ms)) return std::nullopt;
  return name;
}

bool temp_file_writer_gone(const TempFileName& name, const ProcessSeen& process) {
  if (!process.running) return true;
  if (!process.started_unix_ms) return false;
  return *process.started_unix_ms > name.unix_ms + kStartTimeSlackMs;
}

std::size_t remove_stale_temp_files(const std::vector<fs::path>& folders, const ProcessLookup& lookup) {
  std::size_t removed = 0;
  std::set<fs::path> seen;
  for (const auto& folder : folders) {
    if (folder.empty() || !seen.insert(folder.lexically_normal()).second) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      auto name = parse_temp_file_name(path.filename().native());
      if (!name) continue;
      // Only plain files this user made; never what a link points to.
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
      if (!temp_file_writer_gone(*name, lookup(name->pid))) continue;
      if (::unlink(path.c_str()) == 0) ++removed;
    }
  }
  return removed;
}

}  // namespace pondrel
