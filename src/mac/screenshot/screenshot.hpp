#pragma once
// The screenshot service of the machine whose screen is wanted: capture the
// screen with the system's tool, and offer the PNG to every peer as a
// clipboard image, which the requesting user then pastes. The PNG is kept
// once, in the clipboard's own table of image offers, where the engine
// finds it when a peer asks for the image.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "clipboard_engine/shared.hpp"
#include "common/clock.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::screenshot {

inline constexpr const char* kScreencaptureTool = "/usr/sbin/screencapture";

// The system around a capture; tests hand in their own.
struct ScreenshotSystem {
  const Clock* clock = nullptr;
  std::function<std::filesystem::path()> temp_dir;
  platform::ToolRunner run_tool;
  std::function<std::uint64_t()> new_offer_id;
  long pid = 0;
};

// The real clock, temporary folder, tool runner, unique_id and process id.
ScreenshotSystem screenshot_system();

// Takes one screenshot and offers it through the clipboard's shared record:
// its outbound sender and its image offers (the newest 16 kept), each under
// its own lock and never both at once. Every failure is one WARN line.
void capture_screenshot(clipboard_engine::ClipboardShared& clipboard, std::uint64_t request_id,
                        const ScreenshotSystem& system = screenshot_system());

// capture_screenshot on a thread of its own that nobody joins.
void spawn_screenshot_capture(std::shared_ptr<clipboard_engine::ClipboardShared> clipboard, std::uint64_t request_id);

}  // namespace pondrel::mac::screenshot
