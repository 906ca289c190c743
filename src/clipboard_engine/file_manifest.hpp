#pragma once
// The manifest of copied files and folders: one entry per file and folder
// of the selection (what the offer tells the peers) and one source per file
// (what this machine later reads and sends). The walk reads the file system
// only through ManifestFileSystem, so every rule of it (skips, names, the
// entry limit, ids, order) runs in tests without a disk; the disk's own
// implementation is disk_manifest_file_system().
//
// A caller may rely on: entries sorted by relative path (a folder before a
// file on equal paths), names unique among siblings, parent ids naming the
// folder entry above, file entry ids equal to their source ids, and an error
// (publish nothing) rather than a partial tree.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "clipboard/manifest_names.hpp"
#include "clipboard_engine/local_file_offer.hpp"
#include "common/error.hpp"
#include "wire/records.hpp"

namespace pondrel::clipboard_engine {

struct ManifestNode {
  enum class Kind { Directory, File, Symlink, Other };
  Kind kind = Kind::Other;
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
};

class ManifestFileSystem {
 public:
  virtual ~ManifestFileSystem() = default;
  // The path's own metadata; a symbolic link is not followed.
  virtual Result<ManifestNode> metadata(const std::filesystem::path& path) = 0;
  // The folder's children as full paths, in any order.
  virtual Result<std::vector<std::filesystem::path>> list(const std::filesystem::path& folder) = 0;
  // The modification time now, links followed; nothing when unreadable.
  virtual std::optional<FileTime> current_modified(const std::filesystem::path& path) = 0;
};

ManifestFileSystem& disk_manifest_file_system();

struct FileManifest {
  std::vector<wire::ClipFileEntry> entries;
  FileSources sources;
  std::size_t folder_count = 0;
};

// `paths` as the pasteboard gives them (sorted, no repeats). Fails with the
// entry limit error or the file system's error.
Result<FileManifest> build_file_manifest(std::span<const std::filesystem::path> paths, ManifestFileSystem& fs,
                                         const clipboard::IdSource& fresh_id);
// On the disk.
Result<FileManifest> build_file_manifest(std::span<const std::filesystem::path> paths,
                                         const clipboard::IdSource& fresh_id);

}  // namespace pondrel::clipboard_engine
