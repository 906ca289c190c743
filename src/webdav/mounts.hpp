#pragma once
// The bookkeeping around clipboard volume mounts: where their folders live,
// whether one is mounted, the mounts and folders an earlier run left, and
// unmounting (politely, then by force). Everything runs the system's tools
// (/sbin/mount, /sbin/umount, /usr/sbin/diskutil) and plain file calls;
// nothing here fails to its caller, it logs and goes on.
//
// What a caller may rely on: only folders named "run-…" or all digits,
// directly below the cache root, are ever removed; a removal never crosses
// into another file system, so a volume still mounted below a folder is
// left alone.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tools.hpp"

namespace pondrel::webdav {

struct MountContext {
  std::filesystem::path root;
  platform::ToolRunner run;
  // The file system a path lies on (lstat's device), or nothing.
  std::function<std::optional<dev_t>(const std::filesystem::path&)> device_of;
};

// <home>/Library/Caches/Pondrel/RemoteClipboard, or the temporary folder's
// Pondrel/RemoteClipboard when there is no home folder.
std::filesystem::path webdav_cache_root();
MountContext default_mount_context();

bool is_mount_active(const std::filesystem::path& folder, const MountContext& ctx);
std::vector<std::filesystem::path> list_webdav_clipboard_mounts(const MountContext& ctx);
void unmount_webdav_volume(const std::filesystem::path& folder, const MountContext& ctx);
void remove_webdav_mount_dir(const std::filesystem::path& folder, const MountContext& ctx);
void prune_webdav_cache_dirs(const std::optional<std::filesystem::path>& keep, const MountContext& ctx);
void unmount_stale_webdav_volumes(const MountContext& ctx);
void prune_webdav_mount_dirs(const MountContext& ctx);

// "run-…" or ASCII digits only.
bool is_mount_folder_name(std::string_view name);

}  // namespace pondrel::webdav
