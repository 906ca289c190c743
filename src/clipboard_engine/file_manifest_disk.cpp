// The manifest walk's reads of the real file system.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "clipboard_engine/file_manifest.hpp"

namespace pondrel::clipboard_engine {

namespace {

namespace fs = std::filesystem;

FileTime time_of(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

Error system_error(const std::error_code& ec) { return {ErrorKind::Other, ec.message()}; }

class DiskFileSystem final : public ManifestFileSystem {
 public:
  Result<ManifestNode> metadata(const fs::path& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      const int err = errno;
      return fail(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, std::strerror(err));
    }
    ManifestNode node;
    node.modified = time_of(st);
    if (S_ISLNK(st.st_mode)) {
      node.kind = ManifestNode::Kind::Symlink;
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = ManifestNode::Kind::Directory;
    } else if (S_ISREG(st.st_mode)) {
      node.kind = ManifestNode::Kind::File;
      node.size = static_cast<std::uint64_t>(st.st_size);
    }
    return node;
  }

  Result<std::vector<fs::path>> list(const fs::path& folder) override {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return unexpected(system_error(ec));
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      out.push_back(it->path());
    }
    if (ec) return unexpected(system_error(ec));
    return out;
  }

  std::optional<FileTime> current_modified(const fs::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return time_of(st);
  }
};

}  // namespace

ManifestFileSystem& disk_manifest_file_system() {
  static DiskFileSystem disk;
  return disk;
}

}  // namespace pondrel::clipboard_engine
