#pragma once
// Files put on the general pasteboard as a plain file list, the way a Finder
// copy leaves them, through the one way a program outside the Finder can:
// an AppleScript that sets the clipboard to the files.
//
// What a caller may rely on: the script has exactly three kinds of line,
//   set fileList to {}
//   set end of fileList to POSIX file "<path>"     (one per path, in order)
//   set the clipboard to fileList
// where a path's backslashes are written as two and its double quotes as a
// backslash and a quote, and nothing else is changed; it replaces what was on
// the pasteboard.
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::clipboard {

// The script's lines for these paths.
std::vector<std::string> file_list_script(const std::vector<std::filesystem::path>& paths);

// Runs the script with osascript (through `run`); with no paths, nothing is
// run. Fails with the script's own error text.
Result<void> set_clipboard_file_list_script(const std::vector<std::filesystem::path>& paths,
                                            const platform::ToolRunner& run);

}  // namespace pondrel::mac::clipboard
