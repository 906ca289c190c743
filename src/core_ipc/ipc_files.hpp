#pragma once
// The folder the GUI and the core exchange files through, <app data>/ipc:
// the core's status file and the GUI's command files.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "core_ipc/gui_command.hpp"

namespace pondrel::core_ipc {

namespace fs = std::filesystem;

fs::path ipc_dir();
fs::path core_status_path();    // ipc/core_state.bin
fs::path core_commands_dir();   // ipc/commands
fs::path gui_commands_dir();    // ipc/gui_commands, the GUI's own

// The entries of dir whose extension is exactly "cmd" (case matters), in
// ascending byte order of their paths. A folder that can't be listed has
// none; entries that can't be read are skipped.
std::vector<fs::path> command_file_paths(const fs::path& dir);

// The largest command file the core reads. The largest command the GUI
// writes is an ApplyLayout of kMaxLayoutScreens screens with full history
// lists, a few dozen KiB even with long labels (a test holds the bound against
// it); 1 MiB leaves ample room, and reading that much stays quick on the
// core's main loop.
inline constexpr std::size_t kMaxCommandFileBytes = std::size_t{1} << 20;

// One command file as taken: the command, or nothing when it was refused or
// unreadable.
struct CommandFile {
  fs::path path;
  std::optional<CoreCommand> command;
  // Why the file was not read at all (a link, a FIFO or device, a folder, a
  // file over kMaxCommandFileBytes), with its path; empty when it was read.
  std::string refused;
};

// command_file_paths, cut so that no file is taken before one that sorts
// earlier but was still being renamed into the folder while it was listed,
// and to at most kMaxCommandFilesPerPass files. held_back: files were left
// for the next pass by either cut.
inline constexpr std::size_t kMaxCommandFilesPerPass = 64;
struct CommandListing {
  std::vector<fs::path> paths;
  bool held_back = false;
};
CommandListing command_files_in_order(const fs::path& dir);

// The cut itself: first and second are two listings of one folder, each in
// order, the second made after the first.
CommandListing cut_command_listing(std::vector<fs::path> first, const std::vector<fs::path>& second);

// Reads, decodes and deletes every command file of dir, in order. Every file
// is gone (as far as deleting works) before the caller applies anything, so a
// command that stops the core can't leave later files behind for the next
// run. Only regular files are read, never through a link and never more than
// kMaxCommandFileBytes, so a planted FIFO or device can neither block nor
// exhaust the caller. Anything that can't be deleted (a folder that isn't
// empty) is renamed to "<name>.refused", out of the next pass's way.
std::vector<CommandFile> take_command_files(const fs::path& dir);

// One pass of take_command_files: at most kMaxCommandFilesPerPass files,
// and whether it left files in the folder (beyond that bound, or arrived
// out of order while it listed): the next pass must list again even though
// the folder shows no new arrival.
struct CommandPass {
  std::vector<CommandFile> files;
  bool held_back = false;
};
CommandPass take_command_pass(const fs::path& dir);

// The same taking of files for any command record: each file's bytes, or
// nothing when it could not be read (refused says why when it was refused).
struct TakenFile {
  fs::path path;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string refused;
};
std::vector<TakenFile> take_command_file_bytes(const fs::path& dir);

// Writes one command file into dir and returns its path. The file appears
// whole under its final name "<unix ms>-<pid>-<sequence>.cmd": the sequence
// counts this process's command files, so two commands of one millisecond
// keep both files, and within a process the names sort in the order of
// writing (the milliseconds never go back within a process either). Readers
// take any "*.cmd" in name order; the older form "<unix ms>-<pid>.cmd" sorts
// among these by its time as before.
// It is not flushed to the disk: a command means something only to the
// program running now, which takes it within a tick, and a flush would cost
// the writer a disk wait and the reader a journal commit when it deletes the
// file. One cut short by a crash is an unreadable command, which the reader
// logs and deletes.
Result<fs::path> write_command_file(const fs::path& dir, std::span<const std::uint8_t> record);

// The GUI's side of the command folders: one command, one file.
Result<fs::path> send_core_command(const CoreCommand& command);
Result<fs::path> send_gui_command(const GuiCommand& command);

// A command file's name for the time, process and sequence given.
std::string command_file_name(std::int64_t unix_ms, long pid, std::uint64_t sequence);

// Decodes one CoreCommand from the front of the bytes.
std::optional<CoreCommand> decode_core_command(std::span<const std::uint8_t> bytes);

// Replaces the status file whole: a temporary file, then a rename over the
// old one, so a reader sees the old record or the new one and never none.
Result<void> write_core_status_file(const fs::path& path, const CoreStatus& status);

// The status record of the file; nothing when it is missing or doesn't decode
// in the current layout or one of the two older ones (without the source
// device, and without the focus device too), whose missing fields read as
// absent.
std::optional<CoreStatus> read_core_status_file(const fs::path& path);
std::optional<CoreStatus> decode_core_status(std::span<const std::uint8_t> bytes);

// Decodes one GuiCommand from the front of the bytes.
std::optional<GuiCommand> decode_gui_command(std::span<const std::uint8_t> bytes);

}  // namespace pondrel::core_ipc
