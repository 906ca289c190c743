#pragma once
// The desk's record of the status-bar item and the queue of the user's
// clicks on it: shared by the item (the GUI's process) and pondrel-sim.
//
// A caller may rely on: tray.json exists exactly while an item is in the
// status bar; click files are taken in the order they were posted.
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace pondrel::platform::sim {

inline constexpr const char* kTrayRecord = "tray.json";
std::filesystem::path tray_clicks_dir();

// A click for the item: "menu <index>" or "double-click".
Result<void> post_tray_click(const std::string& click);

}  // namespace pondrel::platform::sim
