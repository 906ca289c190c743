#include "webdav/volume_install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.hpp"
#include "common/utf8.hpp"

extern char** environ;

namespace pondrel::webdav {

namespace fs = std::filesystem;

namespace {

const log::Logger kVolumeInstallLog("pondrel::clipboard");

constexpr const char* kMountWebdavTool = "/sbin/mount_webdav";
constexpr std::string_view kVolumeName = "Pondrel Clipboard";

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return fmt::format("signal: {}{}", sig, sig == SIGKILL ? " (SIGKILL)" : sig == SIGTERM ? " (SIGTERM)" : "");
  }
  return fmt::format("status {}", status);
}

Result<pid_t> spawn_mount(const std::vector<std::string>& argv) {
  const auto program = platform::resolve_tool(argv.front());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return unexpected(errno_error(err, program.string()));
  return pid;
}

// Reaps the child later, so an abandoned mount_webdav leaves no zombie.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

Result<void> wait_for_mount(pid_t pid, const fs::path& folder, const InstallContext& ctx) {
  const auto deadline = std::chrono::steady_clock::now() + ctx.waits.deadline;
  for (;;) {
    if (is_mount_active(folder, ctx.mounts)) {
      reap_later(pid);
      return {};
    }
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno != EINTR) return unexpected(errno_error(errno, "waitpid mount_webdav"));
    if (done == pid) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(ErrorKind::Other, "mount_webdav failed with status " + exit_text(status));
      const auto settle = std::chrono::steady_clock::now() + ctx.waits.after_exit;
      while (std::chrono::steady_clock::now() < settle) {
        if (is_mount_active(folder, ctx.mounts)) return {};
        std::this_thread::sleep_for(ctx.waits.after_exit_step);
      }
      if (is_mount_active(folder, ctx.mounts)) return {};
      return fail(ErrorKind::Other, "mount_webdav exited successfully but mount point is not active");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (is_mount_active(folder, ctx.mounts)) {
        reap_later(pid);
        return {};
      }
      (void)::kill(pid, SIGKILL);
      reap_later(pid);
      return fail(ErrorKind::TimedOut, "mount_webdav timed out");
    }
    std::this_thread::sleep_for(ctx.waits.step);
  }
}

// A running server whose volume is mounted: the one in the record while its
// mount stays, else a new one.
Result<ServerRecord> running_server(std::optional<ServerRecord>& record, const InstallContext& ctx) {
  if (record && is_mount_active(record->mount_path, ctx.mounts)) return *record;
  if (record) {
    kVolumeInstallLog.warn("[clip:file:webdav] existing WebDAV clipboard mount is inactive; recreating mount={} port={}",
              record->mount_path.string(), record->port);
    remove_webdav_mount_dir(record->mount_path, ctx.mounts);
    if (record->server) record->server->stop();
    record.reset();
  }
  unmount_stale_webdav_volumes(ctx.mounts);
  prune_webdav_mount_dirs(ctx.mounts);

  ServerConfig config = ctx.server;
  config.secret = new_secret_prefix();
  auto table = std::make_shared<FileTable>();
  auto server = WebDavServer::start(table, config);
  if (!server) return unexpected(server.error());

  // A server whose volume could not be mounted serves nobody: it stops.
  const auto give_up = [&](Error error) -> Result<ServerRecord> {
    (*server)->stop();
    return unexpected(std::move(error));
  };
  const fs::path folder = ctx.mounts.root / fmt::format("run-{}-{}", ::getpid(), ctx.clock->unix_millis());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return give_up({ErrorKind::Other, fmt::format("create {}: {}", folder.string(), ec.message())});

  if (!is_mount_active(folder, ctx.mounts)) {
    const std::string url = (*server)->url();
    auto pid = spawn_mount({kMountWebdavTool, "-S", "-v", std::string(kVolumeName), url, folder.string()});
    if (!pid) return give_up(pid.error());
    if (auto mounted = wait_for_mount(*pid, folder, ctx); !mounted) return give_up(mounted.error());
    // The URL carries the server's secret; the log shows only where it is.
    kVolumeInstallLog.info("[clip:file:webdav] mounted local WebDAV file promise volume url=http://127.0.0.1:{}/… mount={}",
              (*server)->port(), folder.string());
  }
  record = ServerRecord{folder, table, (*server)->port(), *server};
  return *record;
}

Result<std::vector<std::string>> register_batch(const ServerRecord& record, const VolumeLinks& links,
                                                std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries,
                                                bool cut, const clipboard_engine::OutboundSender& outbound) {
  const std::string hex = hex16(batch_id);
  std::vector<std::string> top_level;
  std::lock_guard lock(record.table->mutex);
  auto& table = record.table->entries;
  std::vector<std::uint64_t> active;
  for (const auto& [key, e] : table)
    if (e->active_requests.load() != 0) active.push_back(e->batch_id);
  std::size_t removed = 0;
  for (auto it = table.begin(); it != table.end();) {
    const auto b = it->second->batch_id;
    if (b != batch_id && std::find(active.begin(), active.end(), b) == active.end()) {
      it = table.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  if (removed > 0) {
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());
    kVolumeInstallLog.info("[clip:file:webdav] cleared inactive WebDAV file entries before registering batch={} removed={} "
              "active_batches=[{}]",
              batch_id, removed, fmt::join(active, ", "));
  }
  const auto opened = new_batch_authorization();
  const auto relative_paths = volume_relative_paths(entries);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string& relative = relative_paths[i];
    const std::string name = relative.substr(relative.rfind('/') + 1);
    const std::string key = hex + "/" + relative;
    const fs::path target = record.mount_path / hex / relative;
    const bool is_dir = entry.kind == wire::ClipFileKind::Directory;
    auto e = std::make_shared<WebDavFileEntry>();
    e->parent_id = entry.parent_id;
    e->name = name;
    e->relative_path = relative;
    e->id = entry.id;
    e->size = entry.size;
    e->checksum = entry.checksum;
    e->kind = is_dir ? EntryKind::Directory : EntryKind::File;
    e->batch_folder = hex;
    e->display_name = name;
    e->outbound = outbound;
    e->ids = links.ids;
    e->receivers = links.receivers;
    e->progress = links.progress;
    e->batch_id = batch_id;
    e->batch_authorized_until_ms = opened;
    e->path_id = is_dir ? 0 : target_path_id(target.string());
    kVolumeInstallLog.info("[clip:file:webdav] target path registered batch={} source_path_id={} kind={} target_path_id={} "
              "relative=\"{}\" target_path={}",
              batch_id, entry.id, is_dir ? "Directory" : "File", e->path_id, relative, target.string());
    table.insert_or_assign(key, std::move(e));
    if (!entry.parent_id) top_level.push_back(target.string());
  }
  kVolumeInstallLog.info("[clip:file:webdav] batch={} registered files={} port={} cut={}", batch_id, entries.size(), record.port,
            cut);
  return top_level;
}

Result<void> write_file_urls(std::uint64_t batch_id, const std::vector<std::string>& paths, std::size_t files,
                             bool cut, const ServerRecord& record, const InstallContext& ctx,
                             clipboard_engine::PasteboardInstalls& installs) {
  kVolumeInstallLog.info("[clip:file:webdav] installing pasteboard file urls batch={} paths=[{}]", batch_id, fmt::join(paths, ", "));
  auto board = ctx.pasteboard ? ctx.pasteboard() : nullptr;
  if (!board) return fail(ErrorKind::Other, "NSPasteboard generalPasteboard returned null");
  std::vector<platform::PasteboardItem> items;
  for (const auto& path : paths) {
    platform::PasteboardItem item;
    item.set_string(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(path));
    items.push_back(std::move(item));
  }
  auto done = mac::clipboard::write_peer_items(*board, installs.last_look, fmt::format("file batch={}", batch_id), {},
                                               std::move(items));
  if (!done) return fail(ErrorKind::Other, "NSPasteboard refused WebDAV file URLs");
  if (done->outcome != mac::clipboard::PeerWrite::Written) return {};
  installs.change_count.store(done->sequence);
  installs.file_batch.store(batch_id);
  kVolumeInstallLog.info("[clip:file] macOS WebDAV file promise installed batch={} files={} cut={} mount={}", batch_id, files, cut,
            record.mount_path.string());
  return {};
}

}  // namespace

InstallContext default_install_context() {
  InstallContext ctx;
  // Test-only: end-to-end tests that stop a peer mid-read wait this long
  // for its silence instead of a minute per read.
  if (const char* idle = std::getenv("PONDREL_TEST_WEBDAV_READ_IDLE_MS"); idle != nullptr && idle[0] != '\0')
    ctx.server.get.read_idle = std::chrono::milliseconds(std::strtoull(idle, nullptr, 10));
  ctx.mounts = default_mount_context();
  ctx.pasteboard = [] { return platform::general_pasteboard(); };
  return ctx;
}

std::uint64_t target_path_id(std::string_view target_path) {
  std::uint64_t h = 0x724f72614c787185ull;
  for (unsigned char c : utf8_lossy(target_path)) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h == 0 ? 1 : h;
}

WebDavVolume::WebDavVolume(VolumeLinks links, std::optional<InstallContext> ctx)
    : links_(std::move(links)), ctx_(std::move(ctx)) {}

Result<void> WebDavVolume::install(std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries, bool cut,
                                   const clipboard_engine::OutboundSender& outbound) {
  if (entries.empty()) return {};
  used_ = true;
  auto [lock, record] = lock_mounts();
  if (!ctx_) ctx_ = default_install_context();
  // A GET waits for the user's paste, as this core's input side notes it.
  if (!ctx_->server.get.paste_intent_until_ms)
    ctx_->server.get.paste_intent_until_ms = [intent = links_.paste_intent] { return intent->deadline(); };
  auto server = running_server(record, *ctx_);
  if (!server) return unexpected(server.error());
  auto top_level = register_batch(*server, links_, batch_id, entries, cut, outbound);
  if (!top_level) return unexpected(top_level.error());
  return write_file_urls(batch_id, *top_level, entries.size(), cut, *server, *ctx_, *links_.installs);
}

void clean_up_earlier_webdav_volumes(const MountContext& ctx) {
  unmount_stale_webdav_volumes(ctx);
  prune_webdav_mount_dirs(ctx);
}

void WebDavVolume::unmount(const MountContext& ctx) {
  // Whatever a stopped core installed is no longer its own to recognise.
  links_.installs->file_batch.store(0);
  if (used_) {
    std::optional<ServerRecord> current;
    {
      auto [lock, record] = lock_mounts();
      current.swap(record);
    }
    if (current) {
      kVolumeInstallLog.info("[clip:file:webdav] unmounting current WebDAV clipboard volume mount={}", current->mount_path.string());
      unmount_webdav_volume(current->mount_path, ctx);
      remove_webdav_mount_dir(current->mount_path, ctx);
      if (current->server) current->server->stop();
    }
  }
  clean_up_earlier_webdav_volumes(ctx);
}

}  // namespace pondrel::webdav
