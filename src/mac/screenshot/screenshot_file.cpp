#include "mac/screenshot/screenshot_file.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/atomic_file.hpp"

namespace pondrel::mac::screenshot {

namespace fs = std::filesystem;

namespace {
std::atomic<std::uint64_t> g_sequence{1};
}

std::string screenshot_file_name(long pid, std::int64_t unix_ms, std::uint64_t sequence) {
  return fmt::format("pondrel-screenshot-macos-{}-{}-{}.png", pid, unix_ms < 0 ? 0 : unix_ms, sequence);
}

std::uint64_t next_screenshot_sequence() { return g_sequence.fetch_add(1, std::memory_order_relaxed); }

Result<fs::path> private_screenshot_dir(const fs::path& temp) {
  if (auto made = create_private_dirs(temp); !made) return unexpected(made.error());
  fs::path dir = temp / fmt::format("pondrel-screenshots-{}", ::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return unexpected(errno_error(errno, "create folder " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return unexpected(errno_error(errno, "inspect folder " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(ErrorKind::PermissionDenied, "screenshot folder " + dir.string() + " is not private");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return unexpected(errno_error(errno, "restrict folder " + dir.string()));
  return dir;
}

}  // namespace pondrel::mac::screenshot
