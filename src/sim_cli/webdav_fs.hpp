#pragma once
// The desk playing the system's WebDAV file system: a folder that the
// mount_webdav stand-in recorded as mounted shows the server's files, and
// reading below it becomes PROPFIND and GET requests to that server, as on
// a Mac. Only loopback servers are spoken to.
//
// What a caller may rely on: a copy out of the volume either completes or
// leaves nothing at its destination.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace pondrel::sim_cli {

struct VolumeItem {
  std::string name;
  std::string url;
  bool directory = false;
  std::uint64_t size = 0;
};

// The server URL a path below a mounted folder stands for; nothing when no
// recorded mount holds the path.
std::optional<std::string> volume_url_for(const std::filesystem::path& path);

// PROPFIND Depth 0 on the item itself.
Result<VolumeItem> volume_stat(const std::string& url);
// PROPFIND Depth 1 on a folder: what it holds, without itself.
Result<std::vector<VolumeItem>> volume_list(const std::string& url);
// GET into `out`, which is created new.
Result<void> volume_fetch(const std::string& url, std::uint64_t size, const std::filesystem::path& out);
// The item and everything below it, as the Finder copies a folder.
Result<void> volume_copy(const VolumeItem& item, const std::filesystem::path& destination);
// GET to standard output.
Result<void> volume_cat(const std::string& url);

}  // namespace pondrel::sim_cli
