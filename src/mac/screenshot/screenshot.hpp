#pragma once
// The screenshot capture of the machine whose screen is wanted: the screen
// taken with the system's capture tool into a private folder, and the PNG
// read back. Offering it to the peers is the clipboard engine's part
// (clipboard_engine/screenshot_offer.hpp); this adapter only captures.
//
// What a caller may rely on: the capture's file is removed whatever
// happened, so no picture of the screen is left behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::screenshot {

inline constexpr const char* kScreencaptureTool = "/usr/sbin/screencapture";

// The system around a capture; tests hand in their own.
struct ScreenshotSystem {
  const Clock* clock = nullptr;
  std::function<std::filesystem::path()> temp_dir;
  platform::ToolRunner run_tool;
  long pid = 0;
};

// The real clock, temporary folder, tool runner and process id.
ScreenshotSystem screenshot_system();

// Runs the capture tool and reads what it wrote.
Result<std::vector<std::uint8_t>> take_screenshot_png(const ScreenshotSystem& system);

}  // namespace pondrel::mac::screenshot
