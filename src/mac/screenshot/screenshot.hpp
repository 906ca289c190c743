#pragma once
// The screenshot service of the machine whose screen is wanted: capture the
// screen with the system's tool, and offer the PNG to every peer as a
// clipboard image, which the requesting user then pastes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "clipboard/clipboard_handle.hpp"
#include "common/clock.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::screenshot {

// The clipboard library (its handle, ids and formats), not the mac layer's
// pasteboard access.
namespace clipboard = pondrel::clipboard;

inline constexpr const char* kScreencaptureTool = "/usr/sbin/screencapture";
inline constexpr std::size_t kOfferedImagesKept = 16;

// Stores one image, then drops the smallest offer ids until 16 are left.
void keep_offered_image(std::map<std::uint64_t, std::vector<std::uint8_t>>& images, std::uint64_t offer_id,
                        std::vector<std::uint8_t> png);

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

// Takes one screenshot and offers it through the clipboard engine's handle:
// its outbound sender and its offered images, each under its own lock and
// never both at once. Every failure is one WARN line.
void capture_screenshot(clipboard::ClipboardHandle& clipboard, std::uint64_t request_id,
                        const ScreenshotSystem& system = screenshot_system());

// capture_screenshot on a thread of its own that nobody joins.
void spawn_screenshot_capture(std::shared_ptr<clipboard::ClipboardHandle> clipboard, std::uint64_t request_id);

}  // namespace pondrel::mac::screenshot
