#pragma once
// What the poll thread needs to recognise its own pasteboard as content that
// came from a peer: the content hash of the last remote content applied, and
// a flag set on every application. Each application is numbered, so the
// poll can tell whether the peer's content is still newer than what this
// machine published last: once the user's own copy went out, a copy of the
// peer's earlier content is new again for the other desks.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace pondrel::clipboard {

struct RemoteEcho {
  std::mutex mutex;
  std::uint64_t last_remote_hash = 0;  // guarded by mutex
  std::uint64_t applied = 0;           // guarded by mutex: remote contents remembered so far
  std::atomic<bool> remote_applied{false};
  // The pasteboard's change count right after the engine wrote a remote
  // text (0 = none): the poll knows that content without reading it again.
  std::atomic<std::uint32_t> written_text_sequence{0};
};

// Called before every write of remote content to the pasteboard. Gives the
// content's number among those remembered.
inline std::uint64_t remember_remote_content(RemoteEcho& echo, std::uint64_t hash) {
  echo.remote_applied.store(true);
  std::lock_guard lock(echo.mutex);
  echo.last_remote_hash = hash;
  return ++echo.applied;
}

}  // namespace pondrel::clipboard
