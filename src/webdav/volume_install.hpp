#pragma once
// Remote files put on the pasteboard as files of a mounted volume: the
// loopback server is started (or reused while its volume stays mounted),
// mounted with the system's mount_webdav, every offered entry registered
// in its file table, and the top-level items' file URLs written to the
// pasteboard. A paste then reads the volume like a disk.
//
// What a caller may rely on:
// - One server and one mount per process at a time; installs and the
//   core's stop are serialised by the server record's lock.
// - Every entry name and relative path piece is sanitised and checked
//   again before it becomes a path: no piece is empty, "." or "..", so no
//   key or target path leaves its batch folder.
// - Entries of an older batch stay registered while a GET on that batch
//   is still running.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/queued_send.hpp"
#include "common/error.hpp"
#include "platform/pasteboard.hpp"
#include "webdav/file_table.hpp"
#include "webdav/mounts.hpp"
#include "webdav/server.hpp"
#include "wire/message.hpp"

namespace pondrel::webdav {

struct ServerRecord {
  std::filesystem::path mount_path;
  SharedTable table;
  std::uint16_t port = 0;
  std::shared_ptr<WebDavServer> server;
};

struct MountWaits {
  std::chrono::milliseconds deadline{15'000};
  std::chrono::milliseconds step{100};
  std::chrono::milliseconds after_exit{2'000};
  std::chrono::milliseconds after_exit_step{50};
};

struct InstallContext {
  MountContext mounts;
  MountWaits waits;
  ServerConfig server;  // its secret is made fresh for every new server
  std::function<std::shared_ptr<platform::Pasteboard>()> pasteboard;
  const Clock* clock = &system_clock();
};

InstallContext default_install_context();

// The process's server record behind its lock.
struct MountsLock {
  std::unique_lock<std::mutex> lock;
  std::optional<ServerRecord>& record;
};
MountsLock lock_webdav_mounts();

// The sanitised relative path of an entry: its pieces made safe, each
// checked again; the sanitised name when it has none.
std::string volume_relative_path(const wire::ClipFileEntry& entry);

// The FNV-style hash of a file's target path; never 0.
std::uint64_t target_path_id(std::string_view target_path);

Result<void> install_webdav_file_list(std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries,
                                      bool cut, const clipboard_engine::OutboundSender& outbound,
                                      InstallContext& ctx);

// The pasteboard install's WebDAV road, with the process's own context;
// the caller logs a failure.
Result<void> install_webdav_volume(std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries, bool cut,
                                   const clipboard_engine::OutboundSender& outbound);

// At the core's start: what an earlier run left mounted or on disk.
void clean_up_earlier_webdav_volumes(const MountContext& ctx = default_mount_context());
// At the core's stop (and again at its exit): this process's volume
// unmounted and its folder removed, then the earlier runs' leftovers; the
// last installed batch is forgotten.
void unmount_webdav_clipboard_volume(const MountContext& ctx = default_mount_context());

}  // namespace pondrel::webdav
