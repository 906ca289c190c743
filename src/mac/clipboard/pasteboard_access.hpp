#pragma once
// Reading the general pasteboard: change count, types, data by type, the
// copied local files, the current text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "mac/clipboard/backend.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::clipboard {

// Runs /usr/bin/osascript with "-e LINE" for every line (through `run`); its
// trimmed output, or an error with its trimmed standard error.
Result<std::string> run_osascript(std::span<const std::string_view> lines,
                                  const platform::ToolRunner& run = platform::default_tool_runner());

// Absent when there is no general pasteboard; the system's signed count
// clamped to 0..4294967295.
std::optional<std::uint32_t> pasteboard_change_count();
// A change count as the system gives it, clamped the same way.
std::uint32_t sequence_of(std::int64_t change_count);

// Whether any of the types is on the pasteboard.
Result<bool> pasteboard_has_any_type(std::span<const std::string_view> types);

// Every type the pasteboard's items carry, in item order, without repeats;
// empty when there is no pasteboard. For log lines.
std::vector<std::string> pasteboard_types();

// The bytes under a type; absent when there are none or they are empty.
Result<std::optional<std::vector<std::uint8_t>>> pasteboard_data_for_type(std::string_view type);

struct LocalFilePaths {
  std::vector<std::filesystem::path> paths;  // sorted, unique, existing
  bool cut = false;  // the pasteboard cannot tell a cut from a copy
};
// The copied local files and folders: file URLs first, then the older file
// list type, then the Finder's own answer; absent when none exist.
std::optional<LocalFilePaths> pasteboard_file_paths();

// The text of the first item that has one.
std::optional<std::string> read_pasteboard_text(const PasteboardBackend& backend);

}  // namespace pondrel::mac::clipboard
