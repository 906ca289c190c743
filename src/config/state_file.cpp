#include "config/state_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/atomic_file.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"

namespace pondrel::config {

namespace fs = std::filesystem;

namespace {

const log::Logger kStateFileLog("pondrel::config");

// Enough names for any number of files set aside within one millisecond.
constexpr int kAsideAttempts = 64;

// Renames what is at path to the first free "<name>.unreadable-<ms>" beside
// it; a name in use is never replaced.
Result<fs::path> move_aside(const fs::path& path, std::int64_t now_ms) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    fs::path aside = path;
    aside += ".unreadable-" + std::to_string(now_ms + attempt);
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (::rename(path.c_str(), aside.c_str()) != 0) return unexpected(errno_error(errno, "rename " + path.string()));
    return aside;
  }
  return fail(ErrorKind::AlreadyExists, "no free name beside " + path.string());
}

}  // namespace

Result<std::optional<std::vector<std::uint8_t>>> read_state_file(const fs::path& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::vector<std::uint8_t>>{};
    return unexpected(errno_error(errno, "inspect " + path.string()));
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    int err = errno;
    if (S_ISLNK(link.st_mode) && err == ENOENT) {
      std::error_code ec;
      fs::path to = fs::read_symlink(path, ec);
      return fail(ErrorKind::NotFound, "a link to " + to.string() + ", which is missing");
    }
    return unexpected(errno_error(err, "inspect " + path.string()));
  }
  // Checked before opening: a pipe in its place would block the open.
  if (S_ISDIR(target.st_mode)) return fail(ErrorKind::InvalidInput, "a folder, not a file");
  if (!S_ISREG(target.st_mode)) return fail(ErrorKind::InvalidInput, "not a regular file");
  auto bytes = read_file(path);
  if (!bytes) return unexpected(bytes.error());
  return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
}

bool set_aside_unusable_state_file(const fs::path& path, const Error& why, std::int64_t now_ms) {
  auto moved = move_aside(path, now_ms);
  if (moved) {
    kStateFileLog.warn("[config] unusable state file moved aside; defaults in use path={} moved_to={} reason={}",
              path.string(), moved->string(), why.text);
    return true;
  }
  kStateFileLog.warn(
      "[config] unusable state file kept in place and not saved over; defaults in use path={} reason={} "
      "move_error={}",
      path.string(), why.text, moved.error().text);
  return false;
}

void report_unusable_read_only_file(const fs::path& path, const Error& why) {
  kStateFileLog.warn("[config] unusable file left as it is; its contents are not used path={} reason={}", path.string(),
            why.text);
}

Result<void> write_state_file(const fs::path& path, std::span<const std::uint8_t> bytes,
                              const StateFileCheck& usable) {
  std::optional<Error> unusable;
  if (auto current = read_state_file(path); !current)
    unusable = current.error();
  else if (*current && !usable(**current))
    unusable = Error{ErrorKind::InvalidData, "its bytes decode in no known layout"};
  if (unusable) {
    auto moved = move_aside(path, system_clock().unix_millis());
    if (!moved)
      return fail(ErrorKind::PermissionDenied, "not saving over unusable " + path.string() + " (" + unusable->text +
                                                   "), which could not be moved aside: " + moved.error().text);
    kStateFileLog.warn("[config] unusable state file moved aside before saving path={} moved_to={} reason={}",
              path.string(), moved->string(), unusable->text);
  }
  // write_file_atomic makes missing folders with mode 0700 itself.
  return write_file_atomic(path, bytes);
}

}  // namespace pondrel::config
