#pragma once
// The entries of the GUI's status-bar menu that a script may click by role:
// a role reads the same in every UI language, whatever title the entry
// shows now. One table, so the menu the item puts up and the help of the
// tools that click it name the same entries.
//
// A caller may rely on: kTrayEntryRoles lists the clickable entries in menu
// order; a role is one lower-case word or words joined by '-'.
#include <array>
#include <string_view>

namespace pondrel::mac::tray {

struct TrayEntryRole {
  std::string_view role;
  std::string_view does;  // what a click does, as a tool's help tells it
};

inline constexpr TrayEntryRole kShowOrMinimizeEntry{
    "show-or-minimize", "shows the main window, or minimizes it to the tray while it is shown"};
inline constexpr TrayEntryRole kQuitEntry{"quit", "turns sharing off and quits the GUI"};

inline constexpr std::array kTrayEntryRoles{kShowOrMinimizeEntry, kQuitEntry};

}  // namespace pondrel::mac::tray
