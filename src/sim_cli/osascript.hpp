#pragma once
// The desk's stand-in for osascript, which standin/tools/usr/bin/osascript
// runs as `pondrel-sim osascript -e LINE ...`. It knows the two scripts the
// core runs and plays each on the desk:
// - the Finder's copied items (the twelve lines the poll sends): the paths
//   of the file URLs on the desk's pasteboard that exist, one a line, a
//   folder's with a trailing "/", as the Finder's aliases answer; nothing
//   when there are none. The poll asks on every change that carries no file
//   URL, so this answer reads the pasteboard once and nothing else;
// - a file list: "set fileList to {}", then for each file
//   `set end of fileList to POSIX file "PATH"` (in PATH a backslash is
//   written \\ and a double quote \"), then "set the clipboard to fileList":
//   one file URL item per path replaces the pasteboard's contents.
// Any other argument, line or escape fails with exit status 1 and a message
// on standard error, as a script error does; nothing is written then.
#include <string>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "platform/tools.hpp"

namespace pondrel::sim_cli {

struct FinderItemsScript {
  bool operator==(const FinderItemsScript&) const = default;
};
struct FileListScript {
  std::vector<std::string> paths;
  bool operator==(const FileListScript&) const = default;
};
using OsaScript = std::variant<FinderItemsScript, FileListScript>;

// The script given as osascript's arguments (without the program name);
// an error says what was not understood.
Result<OsaScript> parse_osascript(const std::vector<std::string>& args);

// A whole run: argv[0] is the program, as a tool runner hands it over.
platform::ToolOutput run_osascript_standin(const std::vector<std::string>& argv);

// The verb: osascript -e LINE ...
int cmd_osascript(const std::vector<std::string>& args);

}  // namespace pondrel::sim_cli
