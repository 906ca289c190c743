#include "clipboard_engine/source_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(errno_error(err, "metadata"));
  }
  SourceFile file(fd, static_cast<std::uint64_t>(st.st_blocks) * 512 < static_cast<std::uint64_t>(st.st_size));
  if (!matches_source(st, source)) return fail(ErrorKind::InvalidData, "clipboard source changed since copy");
  return file;
}

SourceFile& SourceFile::operator=(SourceFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    pos_ = o.pos_;
    sparse_ = o.sparse_;
    hole_end_ = o.hole_end_;
    data_end_ = o.data_end_;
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
  pos_ = offset;
  hole_end_ = data_end_ = 0;
  return {};
}

std::uint64_t SourceFile::hole_ahead() {
  if (!sparse_ || pos_ < data_end_) return 0;
  if (pos_ < hole_end_) return hole_end_ - pos_;
  const auto at = static_cast<off_t>(pos_);
  const off_t data = ::lseek(fd_, at, SEEK_DATA);
  if (data < 0) {
    // No data from here to the end: the rest is a hole, and a read finds
    // the end where it is now. Any other failure (no hole support): plain
    // reads from now on.
    if (errno == ENXIO) {
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > pos_) {
        hole_end_ = static_cast<std::uint64_t>(st.st_size);
        return hole_end_ - pos_;
      }
      return 0;
    }
    sparse_ = false;
    return 0;
  }
  if (data > at) {
    hole_end_ = static_cast<std::uint64_t>(data);
    return hole_end_ - pos_;
  }
  const off_t hole = ::lseek(fd_, at, SEEK_HOLE);
  if (hole < 0) {
    sparse_ = false;
    return 0;
  }
  data_end_ = static_cast<std::uint64_t>(hole);
  return 0;
}

Result<std::size_t> SourceFile::read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    if (const std::uint64_t hole = hole_ahead(); hole > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(hole, buffer.size() - filled));
      std::memset(buffer.data() + filled, 0, n);
      filled += n;
      pos_ += n;
      continue;
    }
    std::size_t want = buffer.size() - filled;
    if (pos_ < data_end_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, data_end_ - pos_));
    const ssize_t n = ::pread(fd_, buffer.data() + filled, want, static_cast<off_t>(pos_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, "read"));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    pos_ += static_cast<std::uint64_t>(n);
  }
  return filled;
}

}  // namespace pondrel::clipboard_engine
