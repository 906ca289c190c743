#include "webdav/file_table.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pondrel::webdav {

std::vector<std::string> table_batch_folders(const TableMap& table) {
  std::vector<std::string> out;
  out.reserve(table.size());
  for (const auto& [key, entry] : table) out.push_back(entry->batch_folder);
  return out;
}

std::vector<std::string> child_keys(const TableMap& table, const std::string& key) {
  std::vector<std::string> out;
  if (key.empty()) {
    auto folders = table_batch_folders(table);
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
  }
  const std::string prefix = key + "/";
  for (auto it = table.lower_bound(prefix); it != table.end() && it->first.starts_with(prefix); ++it) {
    const std::string_view below = std::string_view(it->first).substr(prefix.size());
    const auto slash = below.find('/');
    out.push_back(slash == std::string_view::npos ? it->first : prefix + std::string(below.substr(0, slash)));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string hex16(std::uint64_t value) { return fmt::format("{:016x}", value); }

std::string webdav_etag(const WebDavFileEntry& entry) {
  return fmt::format("\"pondrel-{}-{}-{}\"", hex16(entry.batch_id), hex16(entry.id), entry.size);
}

}  // namespace pondrel::webdav
