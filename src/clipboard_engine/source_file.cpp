#include "clipboard_engine/source_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace pondrel::clipboard_engine {

FileTime file_time_of(const struct stat& st) {
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

bool matches_source(const struct stat& st, const FileSource& source) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == source.size &&
         source.modified == file_time_of(st);
}

Result<SourceFile> SourceFile::open(const FileSource& source) {
  const int fd = ::open(source.source_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A link where the copied file was is not the copied file.
    if (err == ELOOP) return fail(ErrorKind::InvalidData, "clipboard source changed since copy");
    return unexpected(errno_error(err, "open"));
  }
  SourceFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unexpected(errno_error(errno, "metadata"));
  if (!matches_source(st, source)) return fail(ErrorKind::InvalidData, "clipboard source changed since copy");
  return file;
}

SourceFile& SourceFile::operator=(SourceFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> SourceFile::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return fail(ErrorKind::InvalidInput, "seek: offset out of range");
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return unexpected(errno_error(errno, "seek"));
  return {};
}

Result<std::size_t> SourceFile::read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, "read"));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace pondrel::clipboard_engine
