#include "mac/screenshot/screenshot.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "clipboard/ids.hpp"
#include "clipboard/image_format.hpp"
#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/paths.hpp"
#include "mac/screenshot/screenshot_file.hpp"

namespace pondrel::mac::screenshot {

namespace fs = std::filesystem;
// The clipboard library (ids and formats), not the mac layer's pasteboard
// access.
namespace clipboard = pondrel::clipboard;

namespace {

const log::Logger kScreenshotLog("pondrel::core");
constexpr const char* kOfferLabel = "remote_screenshot";

long elapsed_ms(const Clock& clock, Clock::Instant start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
}

// Runs the capture tool and reads what it wrote. The file is removed
// whatever happened, so no picture of the screen is left behind.
Result<std::vector<std::uint8_t>> take_png(const ScreenshotSystem& system) {
  auto dir = private_screenshot_dir(system.temp_dir());
  if (!dir) return unexpected(dir.error());
  fs::path file = *dir / screenshot_file_name(system.pid, system.clock->unix_millis(), next_screenshot_sequence());
  auto captured = [&]() -> Result<std::vector<std::uint8_t>> {
    auto run = system.run_tool({kScreencaptureTool, "-x", "-t", "png", file.string()});
    if (!run) return unexpected(run.error());
    if (!run->success())
      return fail(ErrorKind::Other, "screencapture failed with status " + platform::exit_status_text(*run));
    return read_file(file);
  }();
  std::error_code ignored;
  fs::remove(file, ignored);
  return captured;
}

// The PNG goes into the offer table as it is, shared: the record holds the
// only copy.
Result<std::uint64_t> publish_screenshot_offer(clipboard_engine::ClipboardShared& clipboard,
                                               const ScreenshotSystem& system, std::vector<std::uint8_t> png) {
  auto sender = clipboard_engine::clone_outbound(clipboard);
  if (!sender || !*sender) return fail(ErrorKind::NotFound, "clipboard outbound channel missing");
  std::uint64_t offer_id = system.new_offer_id();
  const std::vector<clipboard::ImageFormat> formats{clipboard::kFormatPng};
  clipboard_engine::insert_local_image_offer(
      clipboard, offer_id,
      {formats, std::nullopt,
       clipboard_engine::StoredImage{clipboard::kFormatPng,
                                     std::make_shared<const std::vector<std::uint8_t>>(std::move(png))}});
  kScreenshotLog.info("[clip:image] encoded image offer published label={} offer={} format={} formats=[{}]", kOfferLabel,
            offer_id, clipboard::image_format_name(clipboard::kFormatPng), fmt::join(formats, ", "));
  auto sent = sender->send_blocking(wire::Message{wire::ClipImageOffer{offer_id, formats}});
  if (!sent.ok()) return fail(ErrorKind::ConnectionReset, "clipboard outbound closed");
  return offer_id;
}

}  // namespace

ScreenshotSystem screenshot_system() {
  ScreenshotSystem system;
  system.clock = &pondrel::system_clock();
  system.temp_dir = [] { return paths::temp_dir(); };
  system.run_tool = platform::default_tool_runner();
  system.new_offer_id = [] { return clipboard::unique_id(); };
  system.pid = static_cast<long>(::getpid());
  return system;
}

void capture_screenshot(clipboard_engine::ClipboardShared& clipboard, std::uint64_t request_id,
                        const ScreenshotSystem& system) {
  const Clock& clock = *system.clock;
  const Clock::Instant start = clock.now();
  auto png = take_png(system);
  if (!png) {
    kScreenshotLog.warn("[screenshot] capture failed request={} elapsed_ms={}: {}", request_id, elapsed_ms(clock, start),
              png.error().text);
    return;
  }
  const std::size_t bytes = png->size();
  auto offer = publish_screenshot_offer(clipboard, system, std::move(*png));
  if (!offer) {
    kScreenshotLog.warn("[screenshot] failed publishing request={} bytes={} elapsed_ms={}: {}", request_id, bytes,
              elapsed_ms(clock, start), offer.error().text);
    return;
  }
  kScreenshotLog.info("[screenshot] published request={} offer={} bytes={} elapsed_ms={}", request_id, *offer, bytes,
            elapsed_ms(clock, start));
}

void spawn_screenshot_capture(std::shared_ptr<clipboard_engine::ClipboardShared> clipboard, std::uint64_t request_id) {
  try {
    std::thread([clipboard = std::move(clipboard), request_id] { capture_screenshot(*clipboard, request_id); })
        .detach();
  } catch (const std::system_error& e) {
    kScreenshotLog.warn("[screenshot] capture failed request={} elapsed_ms=0: {}", request_id, e.what());
  }
}

}  // namespace pondrel::mac::screenshot
