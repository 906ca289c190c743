#pragma once
// Remote files put on the pasteboard as files of a mounted volume: the
// loopback server is started (or reused while its volume stays mounted),
// mounted with the system's mount_webdav, every offered entry registered
// in its file table, and the top-level items' file URLs written to the
// pasteboard. A paste then reads the volume like a disk.
//
// What a caller may rely on:
// - One server and one mount per volume at a time (the core makes one
//   volume); installs and the core's stop are serialised by the volume's
//   lock.
// - The volume reaches the clipboard's record only through the links it
//   was made with: every registered entry carries the stream registry and
//   the transfer progress, a GET waits for the paste intent, and an install
//   records the pasteboard count and the batch in the installs.
// - Every entry name and relative path piece is sanitised and checked
//   again before it becomes a path: no piece is empty, "." or "..", so no
//   key or target path leaves its batch folder; and every entry of a batch
//   has a key of its own (volume_paths.hpp).
// - Entries of an older batch stay registered while a GET on that batch
//   is still running.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/ids.hpp"
#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/pasteboard_installs.hpp"
#include "clipboard_engine/queued_send.hpp"
#include "clipboard_engine/receive_state.hpp"
#include "common/error.hpp"
#include "input/paste_intent.hpp"
#include "platform/pasteboard.hpp"
#include "webdav/file_table.hpp"
#include "webdav/mounts.hpp"
#include "webdav/server.hpp"
#include "webdav/volume_paths.hpp"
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

// What the volume reaches in the clipboard's record (and the input side's
// paste intent); none may be null.
struct VolumeLinks {
  std::shared_ptr<clipboard::IdMaker> ids;
  std::shared_ptr<clipboard_engine::ExactStreamReceivers> receivers;
  std::shared_ptr<clipboard::TransferProgressSlot> progress;
  std::shared_ptr<clipboard_engine::PasteboardInstalls> installs;
  std::shared_ptr<const input::PasteIntent> paste_intent;
};

// The volume's server record behind its lock.
struct MountsLock {
  std::unique_lock<std::mutex> lock;
  std::optional<ServerRecord>& record;
};

// The FNV-style hash of a file's target path; never 0.
std::uint64_t target_path_id(std::string_view target_path);

class WebDavVolume {
 public:
  // Without a context, the process's own is made at the first install.
  explicit WebDavVolume(VolumeLinks links, std::optional<InstallContext> ctx = std::nullopt);
  WebDavVolume(const WebDavVolume&) = delete;
  WebDavVolume& operator=(const WebDavVolume&) = delete;

  // The pasteboard install's WebDAV road; an empty batch installs nothing.
  // The caller logs a failure.
  Result<void> install(std::uint64_t batch_id, const std::vector<wire::ClipFileEntry>& entries, bool cut,
                       const clipboard_engine::OutboundSender& outbound);

  // At the core's stop: this volume unmounted and its folder removed, then
  // the earlier runs' leftovers; the last installed batch is forgotten.
  void unmount(const MountContext& ctx = default_mount_context());

  MountsLock lock_mounts() { return {std::unique_lock(mutex_), server_}; }

 private:
  const VolumeLinks links_;
  std::mutex mutex_;
  std::optional<InstallContext> ctx_;   // guarded by mutex_
  std::optional<ServerRecord> server_;  // guarded by mutex_
  std::atomic<bool> used_{false};
};

// At the core's start, and again at its exit: what an earlier run (or this
// one, past its stop) left mounted or on disk.
void clean_up_earlier_webdav_volumes(const MountContext& ctx = default_mount_context());

}  // namespace pondrel::webdav
