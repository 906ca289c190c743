#include "common/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pondrel {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes, Links links) {
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting
  // for a writer; for a regular file it changes nothing.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    const int err = errno;
    if (err == ELOOP && links == Links::Refuse)
      return fail(ErrorKind::InvalidInput, path.string() + " is a symbolic link");
    return unexpected(errno_error(err, "open " + path.string()));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(errno_error(errno, "stat " + path.string()));
  if (!S_ISREG(st.st_mode)) return fail(ErrorKind::InvalidInput, path.string() + " is " + kind_of(st.st_mode));
  const std::string too_large = path.string() + " is larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return fail(ErrorKind::InvalidData, too_large);

  // One byte more than allowed is asked for, so a file that grew since the
  // fstat is noticed rather than cut short.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    if (done == out.size()) {
      if (out.size() > max_bytes) return fail(ErrorKind::InvalidData, too_large);
      out.resize(std::min(max_bytes + 1, out.size() * 2));
    }
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, "read " + path.string()));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

}  // namespace pondrel
