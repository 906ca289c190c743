#include "core_ipc/ipc_files.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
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

std::optional<GuiCommand> decode_gui_command(std::span<const std::uint8_t> bytes) {
  auto decoded = record::decode<GuiCommand>(bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::string command_file_name(std::int64_t unix_ms, long pid, std::uint64_t sequence) {
  // Fixed widths keep byte order equal to number order.
  return fmt::format("{:013}-{}-{:012}.cmd", unix_ms, pid, sequence);
}

namespace {

struct NameClock {
  std::mutex mutex;
  std::int64_t last_ms = 0;
  std::uint64_t sequence = 0;
};

// The next name of this process: its time never goes back, and the
// sequence orders names of one millisecond. One clock per process, as the
// process id in the name says: names of two writers in one process must
// neither collide nor go out of order.
std::string next_command_file_name() {
  static NameClock clock;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::lock_guard lock(clock.mutex);
  clock.last_ms = std::max<std::int64_t>(clock.last_ms, now);
  return command_file_name(clock.last_ms, ::getpid(), clock.sequence++);
}

}  // namespace

Result<fs::path> write_command_file(const fs::path& dir, std::span<const std::uint8_t> record) {
  fs::path path = dir / next_command_file_name();
  if (auto r = write_file_atomic(path, record, Durability::ReplaceOnly); !r) return unexpected(r.error());
  return path;
}

Result<fs::path> send_core_command(const CoreCommand& command) {
  return write_command_file(core_commands_dir(), record::encode(command));
}

Result<fs::path> send_gui_command(const GuiCommand& command) {
  return write_command_file(gui_commands_dir(), record::encode(command));
}

CommandListing cut_command_listing(std::vector<fs::path> first, const std::vector<fs::path>& second) {
  CommandListing listing{std::move(first)};
  const auto by_name = [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); };
  for (const fs::path& p : second) {
    if (std::binary_search(listing.paths.begin(), listing.paths.end(), p, by_name)) continue;
    listing.held_back = std::erase_if(listing.paths, [&](const fs::path& f) { return f.native() >= p.native(); }) > 0;
    break;
  }
  return listing;
}

CommandListing command_files_in_order(const fs::path& dir) {
  std::vector<fs::path> first = command_file_paths(dir);
  // Nothing is taken from an empty listing, so nothing can be taken out of
  // order: whatever it missed is seen at the next pass. (The idle core
  // looks ten times a second; one listing is all it pays.)
  if (first.empty()) return {};
  // A listing can miss a file renamed into the folder while it runs and
  // still hold a later one of the same writer. Every file the first listing
  // missed that way is in a second one; only names before the earliest such
  // file are taken now, the rest at the next pass.
  CommandListing listing = cut_command_listing(std::move(first), command_file_paths(dir));
  // Any process of the user can fill the folder, and a pass reads all it
  // takes before it applies any: the earliest files go first, the rest wait
  // for the next pass.
  if (listing.paths.size() > kMaxCommandFilesPerPass) {
    listing.paths.resize(kMaxCommandFilesPerPass);
    listing.held_back = true;
  }
  return listing;
}

namespace {

std::vector<TakenFile> take_files(std::vector<fs::path> paths) {
  std::vector<TakenFile> out;
  for (fs::path& path : paths) {
    TakenFile file{std::move(path), std::nullopt, {}};
    auto bytes = read_regular_file(file.path, kMaxCommandFileBytes, Links::Refuse);
    if (bytes) {
      file.bytes = std::move(*bytes);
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

}  // namespace

std::vector<TakenFile> take_command_file_bytes(const fs::path& dir) {
  return take_files(command_files_in_order(dir).paths);
}

CommandPass take_command_pass(const fs::path& dir) {
  CommandListing listing = command_files_in_order(dir);
  CommandPass pass{{}, listing.held_back};
  for (TakenFile& taken : take_files(std::move(listing.paths))) {
    CommandFile file{std::move(taken.path), std::nullopt, std::move(taken.refused)};
    if (taken.bytes) file.command = decode_core_command(*taken.bytes);
    pass.files.push_back(std::move(file));
  }
  return pass;
}

std::vector<CommandFile> take_command_files(const fs::path& dir) {
  std::vector<CommandFile> files;
  for (;;) {
    CommandPass pass = take_command_pass(dir);
    std::move(pass.files.begin(), pass.files.end(), std::back_inserter(files));
    if (!pass.held_back) return files;
  }
}

Result<void> write_core_status_file(const fs::path& path, const CoreStatus& status) {
  // encode reserves the record's exact size before writing it. The file is
  // rewritten every second and means nothing once the core is gone, so the
  // rename is all it needs: no flush to the disk.
  return write_file_atomic(path, record::encode(status), Durability::ReplaceOnly);
}

std::optional<CoreStatus> decode_core_status(std::span<const std::uint8_t> bytes) {
  if (auto s = record::decode<CoreStatus>(bytes)) return std::move(*s);
  // An older core's file; the newest layout that decodes wins, as a newer
  // file runs out of bytes or misreads in no older layout's prefix.
  if (auto o = record::decode<LegacyCoreStatusWithFocus>(bytes)) return std::move(o->status);
  if (auto o = record::decode<LegacyCoreStatus>(bytes)) return std::move(o->status);
  return std::nullopt;
}

std::optional<CoreStatus> read_core_status_file(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return decode_core_status(*bytes);
}

}  // namespace pondrel::core_ipc
