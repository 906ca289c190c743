#include "core_ipc/ipc_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "common/record.hpp"
#include "common/regular_file.hpp"

namespace pondrel::core_ipc {

fs::path ipc_dir() { return paths::config_file_path("ipc"); }
fs::path core_status_path() { return ipc_dir() / "core_state.bin"; }
fs::path core_commands_dir() { return ipc_dir() / "commands"; }
fs::path gui_commands_dir() { return ipc_dir() / "gui_commands"; }

std::vector<fs::path> command_file_paths(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() == ".cmd") out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.native() < b.native();
  });
  return out;
}

std::optional<CoreCommand> decode_core_command(std::span<const std::uint8_t> bytes) {
  auto decoded = record::decode<CoreCommand>(bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

Result<fs::path> send_core_command(const CoreCommand& command) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  fs::path path = core_commands_dir() / (std::to_string(ms) + "-" + std::to_string(::getpid()) + ".cmd");
  if (auto r = write_file_atomic(path, record::encode(command)); !r) return unexpected(r.error());
  return path;
}

std::vector<CommandFile> take_command_files(const fs::path& dir) {
  std::vector<CommandFile> out;
  for (fs::path& path : command_file_paths(dir)) {
    CommandFile file{std::move(path), std::nullopt, {}};
    auto bytes = read_regular_file(file.path, kMaxCommandFileBytes, Links::Refuse);
    if (bytes) {
      file.command = decode_core_command(*bytes);
    } else if (bytes.error().kind == ErrorKind::InvalidInput || bytes.error().kind == ErrorKind::InvalidData) {
      file.refused = bytes.error().text;
    }
    std::error_code ec;
    if (!fs::remove(file.path, ec) && ec) {
      fs::path aside = file.path;
      aside += ".refused";
      fs::rename(file.path, aside, ec);
    }
    out.push_back(std::move(file));
  }
  return out;
}

Result<void> write_core_status_file(const fs::path& path, const CoreStatus& status) {
  // encode reserves the record's exact size before writing it. The file is
  // rewritten every second and means nothing once the core is gone, so the
  // rename is all it needs: no flush to the disk.
  return write_file_atomic(path, record::encode(status), Durability::ReplaceOnly);
}

std::optional<CoreStatus> read_core_status_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto decoded = record::decode<CoreStatus>(*bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace pondrel::core_ipc
