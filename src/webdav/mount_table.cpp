#include "webdav/mount_table.hpp"

#include <algorithm>
#include <optional>

#include "common/utf8.hpp"

namespace pondrel::webdav {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::optional<std::string_view> mount_point_of(std::string_view line) {
  const auto on = line.find(" on ");
  if (on == std::string_view::npos) return std::nullopt;
  const auto rest = line.substr(on + 4);
  const auto paren = rest.find(" (");
  if (paren == std::string_view::npos) return std::nullopt;
  return rest.substr(0, paren);
}

// Normal form without a trailing separator: "/a/b/" is "/a/b".
fs::path plain(const fs::path& p) {
  auto n = p.lexically_normal();
  return n.has_filename() || !n.has_relative_path() ? n : n.parent_path();
}

bool same_path(const fs::path& a, const fs::path& b) { return plain(a) == plain(b); }

}  // namespace

std::vector<std::string> mount_points(std::string_view mount_output) {
  std::vector<std::string> out;
  const std::string text = utf8_lossy(mount_output);
  for (auto line : lines_of(text))
    if (auto point = mount_point_of(line)) out.emplace_back(*point);
  return out;
}

bool mount_table_has(std::string_view mount_output, const fs::path& folder) {
  const auto points = mount_points(mount_output);
  return std::any_of(points.begin(), points.end(), [&](const std::string& p) { return same_path(p, folder); });
}

bool path_within(const fs::path& path, const fs::path& root) {
  const auto p = path.lexically_normal();
  const auto r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    if (ri->empty()) continue;  // the trailing "" of "a/b/"
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

std::vector<fs::path> clipboard_mounts_below(std::string_view mount_output, const fs::path& root) {
  std::vector<fs::path> out;
  const std::string text = utf8_lossy(mount_output);
  for (auto line : lines_of(text)) {
    if (line.find("RemoteClipboard") == std::string_view::npos) continue;
    auto point = mount_point_of(line);
    if (point && path_within(*point, root)) out.emplace_back(std::string(*point));
  }
  return out;
}

}  // namespace pondrel::webdav
