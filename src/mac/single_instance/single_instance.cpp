#include "mac/single_instance/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "common/log.hpp"
#include "common/paths.hpp"

namespace pondrel::mac::single_instance {

namespace fs = std::filesystem;

namespace {

const log::Logger kSingleInstanceLog("pondrel::single_instance::platform");

// How long a newcomer waits for another starter that is taking the socket
// over; far more than the few system calls that takes.
constexpr auto kLockWait = std::chrono::seconds(3);
// A live instance answers a probe at once; one that doesn't within this time
// is busy, not gone.
constexpr int kProbeTimeoutSeconds = 2;

bool make_address(const fs::path& path, sockaddr_un& addr) {
  const std::string& s = path.native();
  if (s.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

// A listening socket bound to path, or -1 with err set.
int bind_listen(const fs::path& path, int& err) {
  sockaddr_un addr{};
  if (!make_address(path, addr)) {
    err = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  // The socket file takes its mode from the umask at bind; only this user's
  // processes may reach it, whatever the umask.
  if (::chmod(path.c_str(), 0600) != 0)
    kSingleInstanceLog.warn("Failed to restrict single-instance socket {}: {}", path.string(), std::strerror(errno));
  if (::listen(fd, SOMAXCONN) != 0) {
    err = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class ProbeResult { Alive, Stale, Unknown };

// holder, when given, gets the pid of the process that listens, as the
// system recorded it at listen() (none when it won't tell, e.g. a holder in
// a pid namespace this process can't see).
ProbeResult probe(const fs::path& path, int& err, std::optional<pid_t>* holder = nullptr) {
  sockaddr_un addr{};
  if (!make_address(path, addr)) {
    err = ENAMETOOLONG;
    return ProbeResult::Unknown;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    // Without a socket of our own we can't tell; a live instance must not
    // lose its socket over that.
    err = errno;
    return ProbeResult::Unknown;
  }
  // Bounds a connect that waits for room in a full backlog.
  timeval tv{kProbeTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  err = rc == 0 ? 0 : errno;
  if (rc == 0 && holder != nullptr) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.pid > 0)
      *holder = cred.pid;
  }
  ::close(fd);
  if (rc == 0) return ProbeResult::Alive;
  // Only these say that nobody listens; anything else (a time-out, an
  // interrupted or refused-for-permission connect) may be a live instance.
  if (err == ECONNREFUSED || err == ENOENT) return ProbeResult::Stale;
  return ProbeResult::Unknown;
}

// An advisory lock beside the socket, held while the socket is being taken,
// so that two starters can't both find it stale, both delete it and both
// bind a socket of their own.
class TakeoverLock {
 public:
  explicit TakeoverLock(const fs::path& socket) {
    fs::path lock_path = socket;
    lock_path += ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      // A folder we can't create the lock in can't hold our socket either;
      // the bind below reports that.
      kSingleInstanceLog.debug("no single-instance lock {}: {}", lock_path.string(), std::strerror(errno));
      return;
    }
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        kSingleInstanceLog.debug("single-instance lock {} unavailable: {}", lock_path.string(), std::strerror(errno));
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out_ = true;
        return;
      }
      ::usleep(5000);
    }
  }
  ~TakeoverLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  TakeoverLock(const TakeoverLock&) = delete;
  TakeoverLock& operator=(const TakeoverLock&) = delete;
  bool timed_out() const { return timed_out_; }

 private:
  int fd_ = -1;
  bool timed_out_ = false;
};

void accept_probes(int listen_fd, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    if (fds[0].revents & POLLIN) {
      int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) ::close(conn);
    }
  }
}

}  // namespace

fs::path socket_path_for(const fs::path& folder, uid_t uid, std::string_view name) {
  return folder / ("pondrel-" + std::to_string(uid) + "-" + std::string(name) + ".sock");
}

fs::path socket_path(std::string_view name) { return socket_path_for(paths::temp_dir(), ::getuid(), name); }

fs::path fallback_socket_path() {
  return paths::temp_dir() / ("pondrel-" + std::to_string(::getpid()) + "-fallback.sock");
}

Guard::Guard(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    // Without the wake pipe the acceptor could not be stopped; probes then
    // queue in the backlog as they would without it.
    wake_[0] = wake_[1] = -1;
    return;
  }
  try {
    acceptor_ = std::thread(accept_probes, fd_, wake_[0]);
  } catch (const std::system_error&) {
    // The guard still holds the socket; probes queue as they would without
    // an acceptor.
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
  }
}

Guard::Guard(Guard&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      wake_{std::exchange(other.wake_[0], -1), std::exchange(other.wake_[1], -1)},
      path_(std::move(other.path_)),
      acceptor_(std::move(other.acceptor_)) {}

Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    wake_[0] = std::exchange(other.wake_[0], -1);
    wake_[1] = std::exchange(other.wake_[1], -1);
    path_ = std::move(other.path_);
    acceptor_ = std::move(other.acceptor_);
  }
  return *this;
}

Guard::~Guard() { release(); }

void Guard::release() {
  if (acceptor_.joinable()) {
    char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    acceptor_.join();
  }
  for (int* fd : {&wake_[0], &wake_[1], &fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void Guard::remove_socket_file() const {
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::optional<Guard> acquire_single_instance_at(const fs::path& path) {
  TakeoverLock lock(path);
  if (lock.timed_out()) {
    kSingleInstanceLog.warn("Timed out waiting for the single-instance lock of {}", path.string());
    return std::nullopt;
  }
  int err = 0;
  int fd = bind_listen(path, err);
  if (fd >= 0) return Guard(fd, path);

  if (err == EADDRINUSE) {
    int probe_err = 0;
    switch (probe(path, probe_err)) {
      case ProbeResult::Alive:
        return std::nullopt;
      case ProbeResult::Unknown:
        kSingleInstanceLog.warn("Single-instance socket {} did not answer: {}", path.string(), std::strerror(probe_err));
        return std::nullopt;
      case ProbeResult::Stale:
        break;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      kSingleInstanceLog.warn("Failed to remove stale single-instance socket {}: {}", path.string(), std::strerror(errno));
      return std::nullopt;
    }
    fd = bind_listen(path, err);
    if (fd >= 0) return Guard(fd, path);
    return std::nullopt;
  }

  kSingleInstanceLog.warn("Failed to create single-instance socket {}: {}", path.string(), std::strerror(err));
  fs::path fallback = path.parent_path() / fallback_socket_path().filename();
  fd = bind_listen(fallback, err);
  if (fd >= 0) return Guard(fd, fallback);
  return std::nullopt;
}

bool answers(const fs::path& path) {
  int err = 0;
  return probe(path, err) == ProbeResult::Alive;
}

Answer ask(const fs::path& path) {
  int err = 0;
  Answer answer;
  answer.answers = probe(path, err, &answer.holder) == ProbeResult::Alive;
  return answer;
}

std::optional<Guard> acquire_single_instance(std::string_view name) {
  return acquire_single_instance_at(socket_path(name));
}

}  // namespace pondrel::mac::single_instance
