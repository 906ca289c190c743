#pragma once
// Starting the GUI at login: the per-user LaunchAgent com.pondrel.gui,
// which starts this GUI program minimised to the tray, kept in line with
// the gui_autostart setting.
//
// A caller may rely on: gui_autostart_enabled never fails, and answers true
// only for an agent that starts this very program minimised (an agent left
// by a moved or older copy reads as not installed, so start-up rewrites
// it); disabling never fails once the plist path and launchd domain are
// known.
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace pondrel::gui {

// ~/Library/LaunchAgents/com.pondrel.gui.plist.
Result<std::filesystem::path> gui_launch_agent_plist_path();

// For the program given; empty means the running program.
bool gui_autostart_enabled(const std::filesystem::path& program = {});

// Installs and loads the agent (enabled), or unloads and removes it.
Result<void> sync_gui_launch_agent(bool enabled, const std::filesystem::path& program = {});

}  // namespace pondrel::gui
