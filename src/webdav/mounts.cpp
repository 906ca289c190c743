#include "webdav/mounts.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "webdav/mount_table.hpp"

namespace pondrel::webdav {

namespace fs = std::filesystem;

namespace {

const log::Logger kMountsLog("pondrel::clipboard");

constexpr const char* kMountTool = "/sbin/mount";
constexpr const char* kUmountTool = "/sbin/umount";
constexpr const char* kDiskutilTool = "/usr/sbin/diskutil";

std::string mount_output(const MountContext& ctx) {
  auto out = ctx.run({kMountTool});
  return out ? out->stdout_text : std::string();
}

std::optional<dev_t> lstat_device(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// Removes what lies on `device` below `dir`, then `dir`; folders of another
// file system are left where they are (and so is every folder above them).
void remove_tree_on_device(const fs::path& dir, dev_t device, const MountContext& ctx, std::error_code& first) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    const auto status = fs::symlink_status(p, ec);
    if (ec) break;
    if (fs::is_directory(status)) {
      if (ctx.device_of(p) != device) {
        if (!first) first = std::make_error_code(std::errc::device_or_resource_busy);
        continue;
      }
      remove_tree_on_device(p, device, ctx, first);
    } else {
      std::error_code gone;
      fs::remove(p, gone);
      if (gone && !first) first = gone;
    }
  }
  if (ec && !first) first = ec;
  std::error_code gone;
  fs::remove(dir, gone);
  if (gone && !first) first = gone;
}

}  // namespace

bool is_mount_folder_name(std::string_view name) {
  if (name.starts_with("run-")) return true;
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path webdav_cache_root() {
  if (auto caches = paths::cache_dir()) return *caches / "RemoteClipboard";
  return paths::temp_dir() / "Pondrel" / "RemoteClipboard";
}

MountContext default_mount_context() {
  return {webdav_cache_root(), platform::default_tool_runner(), lstat_device};
}

bool is_mount_active(const fs::path& folder, const MountContext& ctx) {
  return mount_table_has(mount_output(ctx), folder);
}

std::vector<fs::path> list_webdav_clipboard_mounts(const MountContext& ctx) {
  return clipboard_mounts_below(mount_output(ctx), ctx.root);
}

void unmount_webdav_volume(const fs::path& folder, const MountContext& ctx) {
  auto polite = ctx.run({kUmountTool, folder.string()});
  if (polite && polite->success()) {
    kMountsLog.info("[clip:file:webdav] unmounted WebDAV clipboard volume mount={}", folder.string());
    return;
  }
  if (!polite) kMountsLog.warn("[clip:file:webdav] /sbin/umount failed for {}: {}", folder.string(), polite.error().text);
  auto force = ctx.run({kDiskutilTool, "unmount", "force", folder.string()});
  if (!force)
    kMountsLog.warn("[clip:file:webdav] diskutil unmount failed for {}: {}", folder.string(), force.error().text);
  else if (force->success())
    kMountsLog.info("[clip:file:webdav] force-unmounted WebDAV clipboard volume mount={}", folder.string());
  else
    kMountsLog.warn("[clip:file:webdav] failed to unmount WebDAV clipboard volume mount={} status={}", folder.string(),
              platform::exit_status_text(*force));
}

void remove_webdav_mount_dir(const fs::path& folder, const MountContext& ctx) {
  const auto name = folder.filename().string();
  if (!is_mount_folder_name(name) || !path_within(folder, ctx.root) ||
      folder.lexically_normal() == ctx.root.lexically_normal())
    return;
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) return;
  std::error_code failed;
  if (fs::is_symlink(status)) {
    fs::remove(folder, failed);
  } else {
    // A folder on another file system than its parent is a mount point:
    // whatever it shows belongs to the volume, not to this cache.
    const auto device = ctx.device_of(folder);
    if (!device || device != ctx.device_of(folder.parent_path()))
      failed = std::make_error_code(std::errc::device_or_resource_busy);
    else
      remove_tree_on_device(folder, *device, ctx, failed);
  }
  if (failed && fs::exists(fs::symlink_status(folder, ec)))
    kMountsLog.debug("[clip:file:webdav] failed to remove WebDAV cache dir {}: {}", folder.string(), failed.message());
}

void prune_webdav_cache_dirs(const std::optional<fs::path>& keep, const MountContext& ctx) {
  std::error_code ec;
  fs::directory_iterator it(ctx.root, ec);
  if (ec) return;
  std::vector<fs::path> entries;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const auto& entry : entries) {
    if (keep) {
      if (entry.lexically_normal() == keep->lexically_normal()) continue;
      std::error_code a, b;
      const auto real_entry = fs::canonical(entry, a);
      const auto real_keep = fs::canonical(*keep, b);
      if (!a && !b && real_entry == real_keep) continue;
    }
    remove_webdav_mount_dir(entry, ctx);
  }
}

void unmount_stale_webdav_volumes(const MountContext& ctx) {
  for (const auto& mount : list_webdav_clipboard_mounts(ctx)) {
    kMountsLog.info("[clip:file:webdav] unmounting stale WebDAV clipboard volume mount={}", mount.string());
    unmount_webdav_volume(mount, ctx);
    remove_webdav_mount_dir(mount, ctx);
  }
  prune_webdav_cache_dirs(std::nullopt, ctx);
}

void prune_webdav_mount_dirs(const MountContext& ctx) {
  const auto mounts = list_webdav_clipboard_mounts(ctx);
  prune_webdav_cache_dirs(mounts.empty() ? std::nullopt : std::optional<fs::path>(mounts.front()), ctx);
}

}  // namespace pondrel::webdav
