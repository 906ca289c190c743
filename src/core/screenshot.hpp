#pragma once
// The screenshot service of the machine whose screen is wanted: capture the
// screen with the system's tool, and offer the PNG to every peer as a
// clipboard image, which the requesting user then pastes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "common/channel.hpp"
#include "common/clock.hpp"
#include "net/message.hpp"
#include "platform/tools.hpp"

namespace pondrel::core {

inline constexpr const char* kScreencaptureTool = "/usr/sbin/screencapture";
inline constexpr std::size_t kOfferedImagesKept = 16;
inline constexpr std::uint8_t kPngFormat = 1;

// The clipboard engine's images on offer, by offer id.
using OfferedImages = std::map<std::uint64_t, std::vector<std::uint8_t>>;

// Stores one image, then drops the smallest offer ids until 16 are left.
void keep_offered_image(OfferedImages& images, std::uint64_t offer_id, std::vector<std::uint8_t> png);

// What the service needs of the clipboard engine's handle.
struct ScreenshotOutlet {
  // A clone of the outbound sender taken under its lock; none when the
  // engine has no outbound channel.
  std::function<std::optional<channel::Sender<net::Message>>()> outbound_sender;
  // Runs the function on the offered images while holding their lock.
  std::function<void(const std::function<void(OfferedImages&)>&)> with_offered_images;
};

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

// Takes, publishes and logs one screenshot; every failure is one WARN line.
void capture_screenshot(const ScreenshotOutlet& outlet, std::uint64_t request_id,
                        const ScreenshotSystem& system = screenshot_system());

// capture_screenshot on a thread of its own that nobody joins.
void spawn_screenshot_capture(ScreenshotOutlet outlet, std::uint64_t request_id);

}  // namespace pondrel::core
