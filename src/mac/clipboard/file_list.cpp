#include "mac/clipboard/file_list.hpp"

#include <string_view>

#include "mac/clipboard/pasteboard_access.hpp"

namespace pondrel::mac::clipboard {

std::vector<std::string> file_list_script(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> lines{"set fileList to {}"};
  for (const auto& p : paths) {
    std::string line = "set end of fileList to POSIX file \"";
    for (char c : p.string()) {
      if (c == '\\' || c == '"') line.push_back('\\');
      line.push_back(c);
    }
    line.push_back('"');
    lines.push_back(std::move(line));
  }
  lines.emplace_back("set the clipboard to fileList");
  return lines;
}

Result<void> set_clipboard_file_list_script(const std::vector<std::filesystem::path>& paths,
                                            const platform::ToolRunner& run) {
  if (paths.empty()) return {};
  const auto lines = file_list_script(paths);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  if (auto ran = run_osascript(views, run); !ran) return unexpected(ran.error());
  return {};
}

}  // namespace pondrel::mac::clipboard
