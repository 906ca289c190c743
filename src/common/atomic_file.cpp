#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "common/memory_use.hpp"

namespace pondrel {

namespace fs = std::filesystem;

Result<void> create_private_dirs(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
    if (auto r = create_private_dirs(parent); !r) return r;
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return {};
    return unexpected(errno_error(errno, "create folder " + folder.string()));
  }
  // mkdir's mode passes through the umask, which may take the owner's own
  // bits away; the folder is made exactly private instead.
  if (::chmod(folder.c_str(), 0700) != 0)
    return unexpected(errno_error(errno, "restrict folder " + folder.string()));
  return {};
}

Result<void> write_file_atomic(const fs::path& target, std::span<const std::uint8_t> bytes, Durability durability) {
  fs::path folder = target.parent_path();
  if (auto r = create_private_dirs(folder); !r) return r;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  int fd = -1;
  fs::path tmp;
  // Two writers of one process in one millisecond pick the next number.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    tmp = folder / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(ms + attempt));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return unexpected(errno_error(errno, "create " + tmp.string()));
  }
  if (fd < 0) return unexpected(errno_error(EEXIST, "create " + tmp.string()));
  // Exactly 0600 whatever the umask: the file may hold the share password.
  if (::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return unexpected(errno_error(err, "restrict " + tmp.string()));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return unexpected(errno_error(err, "write " + tmp.string()));
    }
    done += static_cast<std::size_t>(n);
  }
  int err = 0;
  if (durability == Durability::Flushed && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return unexpected(errno_error(err, "flush " + tmp.string()));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return unexpected(errno_error(err, "rename to " + target.string()));
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(errno_error(errno, "open " + path.string()));
  // A buffer of the file's size from the start: a large file is then held
  // once, not grown through doubling copies. A file that grows while it is
  // read is still read to its end.
  std::vector<std::uint8_t> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) reserve_large(out, static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return unexpected(errno_error(err, "read " + path.string()));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

}  // namespace pondrel
