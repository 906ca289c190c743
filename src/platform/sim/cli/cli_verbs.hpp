#pragma once
// The pondrel-sim verbs that live outside cli.cpp, one family per file.
#include <string>
#include <vector>

namespace pondrel::platform::sim::cli {

using CliArgs = std::vector<std::string>;

// Writes "pondrel-sim: TEXT" to standard error and returns `status`.
int report(const std::string& text, int status);

// Input: the event feed, the cursor, the permission flags, what was posted.
int cli_move(const CliArgs& a);
int cli_move_by(const CliArgs& a);
int cli_button(const CliArgs& a);
int cli_key(const CliArgs& a);
int cli_scroll(const CliArgs& a);
int cli_tap(const CliArgs& a);
int cli_cursor(const CliArgs& a);
int cli_permission(const CliArgs& a);
int cli_posted(const CliArgs& a);

// The GUI's side of the core's command and status files.
int cli_gui(const CliArgs& a);

// The system's File Provider host: registered domains, listing, reading.
int cli_fp(const CliArgs& a);

// The user at the GUI's status-bar item.
int cli_tray(const CliArgs& a);

}  // namespace pondrel::platform::sim::cli
