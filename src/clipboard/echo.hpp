#pragma once
// What the poll thread needs to recognise its own pasteboard as content that
// came from a peer: the content hash of the last remote content applied, and
// a flag set on every application.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace pondrel::clipboard {

struct RemoteEcho {
  std::mutex mutex;
  std::uint64_t last_remote_hash = 0;  // guarded by mutex
  std::atomic<bool> remote_applied{false};
};

// Called before every write of remote content to the pasteboard.
inline void remember_remote_content(RemoteEcho& echo, std::uint64_t hash) {
  echo.remote_applied.store(true);
  std::lock_guard lock(echo.mutex);
  echo.last_remote_hash = hash;
}

}  // namespace pondrel::clipboard
