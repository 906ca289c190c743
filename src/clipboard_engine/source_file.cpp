#include "clipboard_engine/source_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pondrel::clipboard_engine {

namespace {
// Buffers handed to the system in one read; more are read in further calls.
constexpr std::size_t kReadPartsAtOnce = 64;
}  // namespace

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
  const std::span<std::uint8_t> one[] = {buffer};
  return read_parts(one);
}

Result<std::size_t> SourceFile::read_parts(std::span<const std::span<std::uint8_t>> parts) {
  // Where the next byte goes: parts[part] at offset at.
  std::size_t part = 0, at = 0, filled = 0;
  const auto advance = [&](std::size_t n) {
    filled += n;
    pos_ += n;
    while (part < parts.size() && n >= parts[part].size() - at) {
      n -= parts[part].size() - at;
      ++part;
      at = 0;
    }
    at += n;
  };
  advance(0);  // past empty parts
  while (part < parts.size()) {
    if (const std::uint64_t hole = hole_ahead(); hole > 0) {
      for (std::uint64_t left = hole; left > 0 && part < parts.size();) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, parts[part].size() - at));
        std::memset(parts[part].data() + at, 0, n);
        left -= n;
        advance(n);
      }
      continue;
    }
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (pos_ < data_end_) limit = data_end_ - pos_;
    std::array<iovec, kReadPartsAtOnce> iov{};
    std::size_t count = 0;
    std::uint64_t want = 0;
    for (std::size_t i = part, from = at; i < parts.size() && count < iov.size() && want < limit; ++i, from = 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(parts[i].size() - from, limit - want));
      if (n == 0) continue;
      iov[count++] = {parts[i].data() + from, n};
      want += n;
    }
    const ssize_t n = ::preadv(fd_, iov.data(), static_cast<int>(count), static_cast<off_t>(pos_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, "read"));
    }
    if (n == 0) break;
    advance(static_cast<std::size_t>(n));
  }
  return filled;
}

}  // namespace pondrel::clipboard_engine
