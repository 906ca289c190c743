#include "mac/clipboard/pasteboard_access.hpp"

#include <fmt/ranges.h>

#include <algorithm>

#include "clipboard/file_names.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/pasteboard.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::clipboard {

namespace {

namespace fs = std::filesystem;
const log::Logger kPasteboardAccessLog("pondrel::clipboard::platform");
const log::Logger kFileLog("pondrel::clipboard");

Error no_general_pasteboard() { return {ErrorKind::Other, "NSPasteboard generalPasteboard returned null"}; }

// The system makes type names into strings from UTF-8 and fails on anything
// else.
Result<void> check_type_name(std::string_view type) {
  if (!is_valid_utf8(type)) return fail(ErrorKind::Other, "failed to create NSPasteboard type string");
  return {};
}

// Asks the Finder for the copied items, one POSIX path per line.
constexpr std::string_view kFinderItemsScript[] = {
    "try",
    "set rawItems to the clipboard as list",
    "on error",
    "set rawItems to {the clipboard}",
    "end try",
    "set output to \"\"",
    "repeat with itemRef in rawItems",
    "try",
    "set output to output & POSIX path of (itemRef as alias) & linefeed",
    "end try",
    "end repeat",
    "return output",
};

std::vector<std::string> paths_from_urls(platform::Pasteboard& board) {
  std::vector<std::string> out;
  for (const auto& url : board.urls())
    if (auto path = platform::file_url_path(url)) out.push_back(std::move(*path));
  return out;
}

std::vector<std::string> paths_from_file_list(platform::Pasteboard& board) {
  auto data = board.data_for_type(platform::kPasteboardTypeFilenames);
  if (!data || data->empty()) return {};
  auto strings = platform::property_list_strings(*data);
  return strings ? std::move(*strings) : std::vector<std::string>{};
}

std::vector<std::string> paths_from_finder() {
  auto output = run_osascript(kFinderItemsScript);
  if (!output) return {};
  std::vector<std::string> out;
  auto lines = pondrel::clipboard::split_lines(*output);
  while (auto line = pondrel::clipboard::next_nonblank_line(lines)) out.push_back(std::move(*line));
  return out;
}

}  // namespace

Result<std::string> run_osascript(std::span<const std::string_view> lines, const platform::ToolRunner& run) {
  std::vector<std::string> argv{"/usr/bin/osascript"};
  for (auto line : lines) {
    argv.emplace_back("-e");
    argv.emplace_back(line);
  }
  auto result = run(argv);
  if (!result) return unexpected(result.error());
  if (!result->success()) {
    auto text = lossy_trimmed_text(result->stderr_text);
    kPasteboardAccessLog.debug("osascript failed: {}", text);
    return fail(ErrorKind::Other, text);
  }
  return lossy_trimmed_text(result->stdout_text);
}

std::uint32_t sequence_of(std::int64_t change_count) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(change_count, 0, UINT32_MAX));
}

std::optional<std::uint32_t> pasteboard_change_count() {
  auto board = platform::general_pasteboard();
  if (!board) return std::nullopt;
  return sequence_of(board->change_count());
}

Result<bool> pasteboard_has_any_type(std::span<const std::string_view> types) {
  for (auto type : types) {
    auto board = platform::general_pasteboard();
    if (!board) return unexpected(no_general_pasteboard());
    if (auto ok = check_type_name(type); !ok) return unexpected(ok.error());
    const std::string one[] = {std::string(type)};
    if (board->available_type(one)) return true;
  }
  return false;
}

std::vector<std::string> pasteboard_types() {
  std::vector<std::string> out;
  auto board = platform::general_pasteboard();
  if (!board) return out;
  auto items = board->items();
  if (!items) return out;
  for (const auto& item : *items)
    for (auto& type : item.types())
      if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(std::move(type));
  return out;
}

Result<std::optional<std::vector<std::uint8_t>>> pasteboard_data_for_type(std::string_view type) {
  auto board = platform::general_pasteboard();
  if (!board) return unexpected(no_general_pasteboard());
  if (auto ok = check_type_name(type); !ok) return unexpected(ok.error());
  auto data = board->data_for_type(type);
  if (!data || data->empty()) return std::optional<std::vector<std::uint8_t>>();
  return data;
}

std::optional<LocalFilePaths> pasteboard_file_paths() {
  std::vector<std::string> found;
  if (auto board = platform::general_pasteboard()) {
    found = paths_from_urls(*board);
    if (found.empty()) found = paths_from_file_list(*board);
  }
  if (found.empty()) found = paths_from_finder();
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> existing;
  for (auto& p : found) {
    std::error_code ec;
    auto status = fs::status(p, ec);  // follows symbolic links
    if (!ec && (fs::is_regular_file(status) || fs::is_directory(status))) existing.push_back(std::move(p));
  }
  if (existing.empty()) return std::nullopt;
  kFileLog.info("[clip:file] macOS local file clipboard paths={}", existing);
  return LocalFilePaths{{existing.begin(), existing.end()}, false};
}

std::optional<std::string> read_pasteboard_text(const PasteboardBackend& backend) {
  for (auto& text : backend.pasteboard->strings_for_type(platform::kPasteboardTypeString))
    // The system gives no string for bytes that are not UTF-8.
    if (is_valid_utf8(text)) return std::move(text);
  return std::nullopt;
}

}  // namespace pondrel::mac::clipboard
