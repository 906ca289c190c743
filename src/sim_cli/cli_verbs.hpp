#pragma once
// The pondrel-sim verbs that live outside cli.cpp, one family per file,
// and what every verb shares: its error report and whole-string numbers.
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace pondrel::sim_cli {

using CliArgs = std::vector<std::string>;

// Writes "pondrel-sim: TEXT" to standard error and returns `status`.
int report(const std::string& text, int status);
// The same for a command line that is wrong: status 2.
inline int usage_error(const std::string& text) { return report(text, 2); }

// The whole of `s` as a number of type T, or nothing.
template <class T>
std::optional<T> parse_number(const std::string& s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Input: the event feed, the cursor, the permission flags, what was posted.
int cli_move(const CliArgs& a);
int cli_move_by(const CliArgs& a);
int cli_button(const CliArgs& a);
int cli_click(const CliArgs& a);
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

// The user at the GUI's status-bar item; the verb's help names the roles
// of the menu's entries.
int cli_tray(const CliArgs& a);
std::string tray_help();

}  // namespace pondrel::sim_cli
