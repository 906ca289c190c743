#include "sim_cli/osascript.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "platform/pasteboard.hpp"

namespace pondrel::sim_cli {

namespace {

namespace fs = std::filesystem;
using platform::PasteboardItem;

// The lines the core's poll sends to ask the Finder for the copied items.
constexpr std::array<std::string_view, 12> kFinderItemsLines = {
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

constexpr std::string_view kListStart = "set fileList to {}";
constexpr std::string_view kListItem = "set end of fileList to POSIX file \"";
constexpr std::string_view kListEnd = "set the clipboard to fileList";

// The path of one list line; an error says where it went wrong.
Result<std::string> list_item_path(std::string_view line) {
  if (!line.starts_with(kListItem)) return fail(ErrorKind::InvalidInput, "script line not understood: " + std::string(line));
  std::string path;
  for (std::size_t at = kListItem.size(); at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      if (at + 1 != line.size())
        return fail(ErrorKind::InvalidInput, "text after the closing quote: " + std::string(line));
      return path;
    }
    if (c == '\\') {
      if (at + 1 == line.size() || (line[at + 1] != '\\' && line[at + 1] != '"'))
        return fail(ErrorKind::InvalidInput, "unknown escape in: " + std::string(line));
      path.push_back(line[++at]);
      continue;
    }
    path.push_back(c);
  }
  return fail(ErrorKind::InvalidInput, "unterminated string in: " + std::string(line));
}

Result<OsaScript> parse_lines(const std::vector<std::string_view>& lines) {
  if (lines.size() == kFinderItemsLines.size() && std::equal(lines.begin(), lines.end(), kFinderItemsLines.begin()))
    return FinderItemsScript{};
  if (lines.size() < 2 || lines.front() != kListStart || lines.back() != kListEnd)
    return fail(ErrorKind::InvalidInput, "script not understood by this stand-in");
  FileListScript list;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    auto path = list_item_path(lines[i]);
    if (!path) return unexpected(path.error());
    if (path->empty() || path->front() != '/')
      return fail(ErrorKind::InvalidInput, "not an absolute POSIX path: " + std::string(lines[i]));
    list.paths.push_back(std::move(*path));
  }
  return list;
}

// What the Finder's aliases of the pasteboard's file URLs give.
std::string finder_items() {
  auto board = platform::general_pasteboard();
  if (!board) return {};
  std::string out;
  for (const auto& url : board->urls()) {
    auto path = platform::file_url_path(url);
    if (!path) continue;
    std::error_code ec;
    const auto status = fs::status(*path, ec);
    if (ec || !fs::exists(status)) continue;  // no alias for what is gone
    out += *path;
    if (fs::is_directory(status) && !path->ends_with('/')) out += '/';
    out += '\n';
  }
  return out;
}

Result<void> set_file_list(const std::vector<std::string>& paths) {
  auto board = platform::general_pasteboard();
  if (!board) return fail(ErrorKind::Other, "the desk has no pasteboard");
  std::vector<PasteboardItem> items;
  for (const auto& p : paths) {
    PasteboardItem item;
    item.set_string(platform::kPasteboardTypeFileUrl, platform::file_url_for_path(p));
    items.push_back(std::move(item));
  }
  if (auto written = board->clear_and_write(std::move(items)); !written) return unexpected(written.error());
  return {};
}

}  // namespace

Result<OsaScript> parse_osascript(const std::vector<std::string>& args) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i] != "-e") return fail(ErrorKind::InvalidInput, "unsupported argument: " + args[i]);
    if (i + 1 == args.size()) return fail(ErrorKind::InvalidInput, "-e without a script line");
    lines.push_back(args[i + 1]);
  }
  return parse_lines(lines);
}

platform::ToolOutput run_osascript_standin(const std::vector<std::string>& argv) {
  platform::ToolOutput out;
  const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  auto script = parse_osascript(args);
  if (!script) {
    out.exit_status = 1;
    out.stderr_text = "osascript: " + script.error().text + "\n";
    return out;
  }
  if (std::holds_alternative<FinderItemsScript>(*script)) {
    // osascript prints the script's result and a line feed.
    out.stdout_text = finder_items() + "\n";
    out.exit_status = 0;
    return out;
  }
  if (auto set = set_file_list(std::get<FileListScript>(*script).paths); !set) {
    out.exit_status = 1;
    out.stderr_text = "osascript: " + set.error().text + "\n";
    return out;
  }
  out.exit_status = 0;
  return out;
}

int cmd_osascript(const std::vector<std::string>& args) {
  const auto out = run_osascript_standin(args);
  std::cout << out.stdout_text;
  std::cerr << out.stderr_text;
  return out.exit_status;
}

}  // namespace pondrel::sim_cli
