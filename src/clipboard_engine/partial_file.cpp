#include "clipboard_engine/partial_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace pondrel::clipboard_engine {

std::filesystem::path partial_file_path(const std::filesystem::path& final_path) {
  std::string name = final_path.filename().string();
  if (name.empty() || name == "." || name == "..") name = "clipboard-file";
  return final_path.parent_path() / (name + std::string(kPartialFileSuffix));
}

Result<PartialFile> PartialFile::create(std::filesystem::path path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  // O_EXCL: the name was just freed, so whatever stands there now was put
  // there by someone else, and is not written through.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return unexpected(errno_error(errno, ""));
  return PartialFile(std::move(path), fd);
}

PartialFile::PartialFile(PartialFile&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}

PartialFile& PartialFile::operator=(PartialFile&& o) noexcept {
  if (this != &o) {
    close();
    path_ = std::move(o.path_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

PartialFile::~PartialFile() { close(); }

void PartialFile::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Result<void> PartialFile::write_all(std::span<const std::uint8_t> data) {
  if (fd_ < 0) return fail(ErrorKind::Other, "partial file is closed");
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, ""));
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> PartialFile::write_all(std::span<const std::vector<std::uint8_t>> pieces) {
  if (fd_ < 0) return fail(ErrorKind::Other, "partial file is closed");
  constexpr std::size_t kMostPieces = 64;  // well under any system's IOV_MAX
  std::size_t done = 0;  // of the first piece, written by a short write
  while (!pieces.empty()) {
    iovec iov[kMostPieces];
    std::size_t count = 0;
    for (std::size_t i = 0; i < pieces.size() && count < kMostPieces; ++i) {
      const std::size_t skip = i == 0 ? done : 0;
      if (pieces[i].size() == skip) continue;
      iov[count++] = iovec{const_cast<std::uint8_t*>(pieces[i].data()) + skip, pieces[i].size() - skip};
    }
    if (count == 0) return {};
    ssize_t n = ::writev(fd_, iov, static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno_error(errno, ""));
    }
    // Past the pieces written whole; `done` is how far into the next one.
    auto left = static_cast<std::size_t>(n);
    while (!pieces.empty() && pieces.front().size() - done <= left) {
      left -= pieces.front().size() - done;
      done = 0;
      pieces = pieces.subspan(1);
    }
    done += left;
  }
  return {};
}

void PartialFile::discard() {
  close();
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

Result<void> PartialFile::commit(const std::filesystem::path& destination) {
  close();
  if (::rename(path_.c_str(), destination.c_str()) != 0)
    return unexpected(errno_error(errno, ""));
  return {};
}

}  // namespace pondrel::clipboard_engine
