#include "platform/folder_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace pondrel::platform {

FolderWatch::FolderWatch(const std::filesystem::path& dir) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  // IN_ONLYDIR: a path that is no folder (or was swapped for a link) gives
  // no watch rather than a watch on something else.
  constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(fd_, dir.c_str(), kMask) < 0) give_up();
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::give_up() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FolderWatch::maybe_changed() {
  if (fd_ < 0) return true;
  bool any = std::exchange(first_, false);
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) give_up();
      break;
    }
    if (n == 0) break;
    any = true;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // The folder went away or was moved, or events were dropped: from
      // here on only a listing can tell.
      if (ev->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) give_up();
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
    if (fd_ < 0) return true;
  }
  return any || fd_ < 0;
}

}  // namespace pondrel::platform
