#include "clipboard_engine/screenshot_offer.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "clipboard/image_format.hpp"
#include "common/log.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kScreenshotLog("pondrel::core");
constexpr const char* kOfferLabel = "remote_screenshot";

long elapsed_ms(const Clock& clock, Clock::Instant start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
}

}  // namespace

ScreenshotService screenshot_service() {
  return {mac::screenshot::screenshot_system(), {}};
}

Result<std::uint64_t> publish_screenshot_offer(ClipboardShared& clipboard,
                                               const std::function<std::uint64_t()>& new_offer_id,
                                               std::vector<std::uint8_t> png) {
  auto sender = clone_outbound(clipboard);
  if (!sender || !*sender) return fail(ErrorKind::NotFound, "clipboard outbound channel missing");
  const std::uint64_t offer_id = new_offer_id ? new_offer_id() : clipboard.ids->next();
  const std::vector<clipboard::ImageFormat> formats{clipboard::kFormatPng};
  insert_local_image_offer(
      clipboard, offer_id,
      {formats, std::nullopt,
       StoredImage{clipboard::kFormatPng, std::make_shared<const std::vector<std::uint8_t>>(std::move(png))}});
  kScreenshotLog.info("[clip:image] encoded image offer published label={} offer={} format={} formats=[{}]",
                      kOfferLabel, offer_id, clipboard::image_format_name(clipboard::kFormatPng),
                      fmt::join(formats, ", "));
  auto sent = sender->send_blocking(wire::Message{wire::ClipImageOffer{offer_id, formats}});
  if (!sent.ok()) return fail(ErrorKind::ConnectionReset, "clipboard outbound closed");
  return offer_id;
}

void capture_screenshot(ClipboardShared& clipboard, std::uint64_t request_id, const ScreenshotService& service) {
  const Clock& clock = *service.capture.clock;
  const Clock::Instant start = clock.now();
  auto png = mac::screenshot::take_screenshot_png(service.capture);
  if (!png) {
    kScreenshotLog.warn("[screenshot] capture failed request={} elapsed_ms={}: {}", request_id,
                        elapsed_ms(clock, start), png.error().text);
    return;
  }
  const std::size_t bytes = png->size();
  auto offer = publish_screenshot_offer(clipboard, service.new_offer_id, std::move(*png));
  if (!offer) {
    kScreenshotLog.warn("[screenshot] failed publishing request={} bytes={} elapsed_ms={}: {}", request_id, bytes,
                        elapsed_ms(clock, start), offer.error().text);
    return;
  }
  kScreenshotLog.info("[screenshot] published request={} offer={} bytes={} elapsed_ms={}", request_id, *offer, bytes,
                      elapsed_ms(clock, start));
}

bool ScreenshotCaptures::try_take(ScreenshotRequester who) {
  std::lock_guard lock(mu_);
  auto& taken = who == ScreenshotRequester::Gui ? gui_ : peers_;
  if (taken >= (who == ScreenshotRequester::Gui ? kGuiPlaces : kPeerPlaces)) return false;
  ++taken;
  return true;
}

void ScreenshotCaptures::give_back(ScreenshotRequester who) {
  std::lock_guard lock(mu_);
  auto& taken = who == ScreenshotRequester::Gui ? gui_ : peers_;
  if (taken > 0) --taken;
}

void spawn_screenshot_capture(std::shared_ptr<ClipboardShared> clipboard, std::shared_ptr<ScreenshotCaptures> places,
                              std::uint64_t request_id, ScreenshotRequester who, ScreenshotService service) {
  if (!places->try_take(who)) {
    // A peer can ask at will: counted, not each written.
    kScreenshotLog.warn_limited("[screenshot] capture failed request={} elapsed_ms=0: {}", request_id,
                                "too many screenshots are being taken");
    return;
  }
  try {
    std::thread([clipboard = std::move(clipboard), places, request_id, who, service = std::move(service)] {
      capture_screenshot(*clipboard, request_id, service);
      places->give_back(who);
    }).detach();
  } catch (const std::system_error& e) {
    places->give_back(who);
    kScreenshotLog.warn("[screenshot] capture failed request={} elapsed_ms=0: {}", request_id, e.what());
  }
}

}  // namespace pondrel::clipboard_engine
