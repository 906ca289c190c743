#pragma once
// The system's command-line tools as the desk's stand-ins answer them, run
// in the test's own process: osascript is played by pondrel-sim's stand-in
// on the test's desk; a tool the stand-ins do not play fails to start.
// Tests that put file lists on the pasteboard hand this to the clipboard's
// record instead of running programs. Needs pondrel_sim_cli.
#include <string>
#include <vector>

#include "platform/tools.hpp"
#include "sim_cli/osascript.hpp"

namespace pondrel::testing {

inline platform::ToolRunner standin_tool_runner() {
  return [](const std::vector<std::string>& argv) -> Result<platform::ToolOutput> {
    if (!argv.empty() && argv[0] == "/usr/bin/osascript") return sim_cli::run_osascript_standin(argv);
    return fail(ErrorKind::NotFound, "run " + (argv.empty() ? std::string() : argv[0]) + ": no such stand-in");
  };
}

}  // namespace pondrel::testing
