#include "platform/folder_watch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace pondrel::platform {

namespace {

// IN_ONLYDIR: a path that is no folder (or was swapped for a link) gives
// no watch rather than a watch on something else.
constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF;

// The watched folder went away, was moved or its file system unmounted.
constexpr std::uint32_t kLost = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& dir) : dir_(dir) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  arm();
}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FolderWatch::arm() {
  if (fd_ >= 0 && wd_ < 0) wd_ = ::inotify_add_watch(fd_, dir_.c_str(), kMask);
}

// A moved folder keeps its watch where it went: dropped, so that the path
// is watched again once a folder is there.
void FolderWatch::lose_folder() {
  if (wd_ >= 0) (void)::inotify_rm_watch(fd_, wd_);
  wd_ = -1;
}

bool FolderWatch::maybe_changed() {
  if (fd_ < 0) return true;
  if (wd_ < 0) {
    // Nothing was watched since the last look, so anything may be there;
    // this look is the first the new watch owes.
    arm();
    first_ = false;
    return true;
  }
  bool any = std::exchange(first_, false);
  bool lost = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        ::close(fd_);
        fd_ = -1;
        return true;
      }
      break;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      // Dropped events: only a listing can tell.
      if (ev->mask & IN_Q_OVERFLOW) any = true;
      // What an earlier watch still reports is no news of this folder.
      if (ev->wd != wd_) continue;
      any = true;
      if (ev->mask & kLost) lost = true;
    }
  }
  if (lost) {
    lose_folder();
    arm();
  }
  return any;
}

}  // namespace pondrel::platform
