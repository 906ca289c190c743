#pragma once
// The screenshot service of the machine whose screen is wanted: the screen
// captured by the mac adapter, and the PNG offered to every peer as a
// clipboard image, which the requesting user then pastes. The PNG is kept
// once, in the clipboard's own table of image offers, where the engine
// finds it when a peer asks for the image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "clipboard_engine/shared.hpp"
#include "common/error.hpp"
#include "mac/screenshot/screenshot.hpp"

namespace pondrel::clipboard_engine {

// The capture's system and where the offer's id comes from (empty: the
// record's ids, as every other offer's); tests hand in their own.
struct ScreenshotService {
  mac::screenshot::ScreenshotSystem capture;
  std::function<std::uint64_t()> new_offer_id;
};

// The system's capture; the offer ids the record's.
ScreenshotService screenshot_service();

// Offers the PNG through the record: it goes into the image offer table as
// it is (the newest 16 kept; the table holds the only copy), then the
// offer goes out, each under its own lock and never both at once. Fails
// when the outbound channel is missing or closed. An empty new_offer_id
// takes the record's ids.
Result<std::uint64_t> publish_screenshot_offer(ClipboardShared& clipboard,
                                               const std::function<std::uint64_t()>& new_offer_id,
                                               std::vector<std::uint8_t> png);

// Takes one screenshot and offers it. Every failure is one WARN line.
void capture_screenshot(ClipboardShared& clipboard, std::uint64_t request_id,
                        const ScreenshotService& service = screenshot_service());

// Who asked for a screenshot of this machine.
enum class ScreenshotRequester { Gui, Peer };

// The captures that may run at once. Any peer can ask at will and each
// capture is a thread, a capture process and a whole image in memory, so
// peers' requests share a few places; the user's own request from the GUI
// has one of its own, which no flood of peer requests can take.
class ScreenshotCaptures {
 public:
  static constexpr std::size_t kPeerPlaces = 2;
  static constexpr std::size_t kGuiPlaces = 1;

  // False when every place for this requester is taken.
  bool try_take(ScreenshotRequester who);
  void give_back(ScreenshotRequester who);

 private:
  std::mutex mu_;
  std::size_t peers_ = 0;
  std::size_t gui_ = 0;
};

// capture_screenshot on a thread of its own that nobody joins, when a place
// is free; a request that finds none ends in the capture-failed line.
void spawn_screenshot_capture(std::shared_ptr<ClipboardShared> clipboard, std::shared_ptr<ScreenshotCaptures> places,
                              std::uint64_t request_id, ScreenshotRequester who,
                              ScreenshotService service = screenshot_service());

}  // namespace pondrel::clipboard_engine
