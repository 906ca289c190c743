#pragma once
// The whole life of the GUI on the main thread: the software renderer,
// the settings, the autostart agent and the core brought into line, the
// main window built and wired, the tray, the update check, the status
// thread and timers, the window shown (or hidden to the tray when started
// minimised), the event loop, and the exit work: SetSharing(false) as the
// last command and the tray item removed. The core is left running.
#include <string>
#include <vector>

#include "common/error.hpp"
#include "config/app_config.hpp"

namespace pondrel::gui_qt {

inline constexpr const char* kStartMinimized = "--pondrel-start-minimized";
inline constexpr const char* kVersionText = "v1.0.9";

// app_config.bin in its newest readable form, repaired in memory; the
// defaults of a first run when there is none.
config::AppConfig load_gui_app_config();

// Blocks until the event loop ends; the error of a window that could not
// be made or shown.
Result<void> start_gui(int& argc, char** argv);

}  // namespace pondrel::gui_qt
