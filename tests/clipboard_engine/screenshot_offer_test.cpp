// A screenshot request end to end on this machine: the capture (a fake
// capture tool) and the PNG offered through the clipboard's record.
#include "clipboard_engine/screenshot_offer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mac/screenshot/fake_capture.hpp"
#include "support/log_capture.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ToolOutput;
using pondrel::testing::tool_exited;
using pondrel::testing::write_screenshot;

using OfferedImages = std::map<std::uint64_t, std::vector<std::uint8_t>>;

// The clipboard's shared record with an outbound channel whose far end the
// test reads.
struct ScreenshotEngine {
  ClipboardShared handle;
  channel::Receiver<Outgoing> receiver;

  ScreenshotEngine() {
    auto [tx, rx] = channel::make_channel<Outgoing>(kClipboardOutboundCapacity);
    set_outbound(handle, std::move(tx));
    receiver = std::move(rx);
  }
  std::vector<wire::ClipImageOffer> offers() {
    std::vector<wire::ClipImageOffer> out;
    while (auto r = receiver.try_recv().item) out.push_back(std::get<wire::ClipImageOffer>(r->message));
    return out;
  }
  // The stored PNG of every image offer; each is a PNG-only offer with no
  // pasteboard change count, and the table holds the only reference to its
  // bytes.
  OfferedImages images() {
    std::lock_guard lock(handle.local_image_offers.mutex);
    OfferedImages out;
    for (const auto& [id, offer] : handle.local_image_offers.map) {
      EXPECT_EQ(offer.formats, std::vector<wire::ImageFormat>{wire::kFormatPng});
      EXPECT_FALSE(offer.sequence);
      EXPECT_TRUE(offer.stored_image && offer.stored_image->format == wire::kFormatPng);
      if (!offer.stored_image) continue;
      EXPECT_EQ(offer.stored_image->bytes.use_count(), 1);
      out[id] = *offer.stored_image->bytes;
    }
    return out;
  }
};

class ScreenshotOfferTest : public ::testing::Test {
 protected:
  ScreenshotOfferTest() {
    service.capture = capture.system;
    service.new_offer_id = [this] { return ++last_offer; };
  }

  pondrel::testing::FakeCapture capture;
  ScreenshotService service;
  std::uint64_t last_offer = 500;
  ScreenshotEngine engine;
};

TEST_F(ScreenshotOfferTest, OffersThePngOnceAndSaysSo) {
  pondrel::testing::LogCapture log;
  capture_screenshot(engine.handle, 77, service);

  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_TRUE(capture.leftovers().empty());
  auto offers = engine.offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0], (wire::ClipImageOffer{501, {1}}));
  EXPECT_EQ(engine.images(), (OfferedImages{{501, capture.png}}));

  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << log.text();
  EXPECT_TRUE(lines[0].ends_with("INFO  pondrel::core] [clip:image] encoded image offer published "
                                 "label=remote_screenshot offer=501 format=png formats=[1]"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("INFO  pondrel::core] [screenshot] published request=77 offer=501 bytes=" +
                                 std::to_string(capture.png.size()) + " elapsed_ms=0"))
      << lines[1];
}

TEST_F(ScreenshotOfferTest, FailuresEndInOneWarnLineAndNoFile) {
  struct Case {
    const char* name;
    std::function<Result<ToolOutput>(const fs::path&)> tool;
    bool with_sender = true;
    bool receiver_gone = false;
    std::string line;
    bool offered = false;
  };
  const auto& png = capture.png;
  const std::string size = std::to_string(png.size());
  const Case cases[] = {
      {"tool exits 1 after writing",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_screenshot(f, png);
         return tool_exited(1);
       },
       true, false, "[screenshot] capture failed request=9 elapsed_ms=0: screencapture failed with status exit status: 1"},
      {"tool ends by a signal",
       [](const fs::path&) -> Result<ToolOutput> {
         ToolOutput o;
         o.term_signal = 15;
         return o;
       },
       true, false,
       "[screenshot] capture failed request=9 elapsed_ms=0: screencapture failed with status signal: 15 (SIGTERM)"},
      {"tool can't start",
       [](const fs::path&) -> Result<ToolOutput> { return fail(ErrorKind::NotFound, "run screencapture: gone"); },
       true, false, "[screenshot] capture failed request=9 elapsed_ms=0: run screencapture: gone"},
      {"tool writes nothing",
       [](const fs::path&) -> Result<ToolOutput> { return tool_exited(0); }, true, false,
       "[screenshot] capture failed request=9 elapsed_ms=0: open "},
      {"engine without outbound channel",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_screenshot(f, png);
         return tool_exited(0);
       },
       false, false,
       "[screenshot] failed publishing request=9 bytes=" + size + " elapsed_ms=0: clipboard outbound channel missing"},
      {"outbound receiver gone",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_screenshot(f, png);
         return tool_exited(0);
       },
       true, true, "[screenshot] failed publishing request=9 bytes=" + size + " elapsed_ms=0: clipboard outbound closed",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenshotEngine fresh;
    if (!c.with_sender) release_outbound(fresh.handle);
    if (c.receiver_gone) fresh.receiver.close();
    service.capture.run_tool = [&](const std::vector<std::string>& argv) { return c.tool(argv.back()); };
    pondrel::testing::LogCapture log;
    capture_screenshot(fresh.handle, 9, service);
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("WARN  pondrel::core] " + c.line), std::string::npos) << lines.back();
    EXPECT_EQ(log.count("WARN"), 1u) << log.text();
    EXPECT_EQ(log.contains("[clip:image] encoded image offer published"), c.offered) << log.text();
    EXPECT_TRUE(capture.leftovers().empty());
  }
}

TEST_F(ScreenshotOfferTest, KeepsTheSixteenNewestOffers) {
  for (int i = 0; i < 17; ++i) capture_screenshot(engine.handle, static_cast<std::uint64_t>(i), service);
  ASSERT_EQ(engine.images().size(), 16u);
  EXPECT_EQ(engine.images().begin()->first, 502u);
  EXPECT_EQ(engine.images().rbegin()->first, 517u);
  EXPECT_EQ(engine.offers().size(), 17u);

  // The smallest ids go, whatever order they arrived in.
  ClipboardShared record;
  for (std::uint64_t id : {40, 5, 90, 7, 1, 60, 2, 30, 11, 80, 3, 70, 12, 50, 13, 20, 4, 100})
    insert_local_image_offer(record, id, {});
  std::set<std::uint64_t> kept;
  for (const auto& [id, offer] : record.local_image_offers.map) kept.insert(id);
  EXPECT_EQ(kept, (std::set<std::uint64_t>{5, 7, 11, 12, 13, 20, 30, 40, 50, 60, 70, 80, 90, 100, 4, 3}));
}

// Any peer can ask for screenshots at will: only a few captures run at
// once, and the user's own request from the GUI still finds its place.
TEST_F(ScreenshotOfferTest, PeersShareAFewCapturePlacesAndTheGuiKeepsItsOwn) {
  pondrel::testing::LogCapture log;
  std::mutex mu;
  std::condition_variable changed;
  bool open = false;
  std::size_t running = 0;
  service.capture.run_tool = [&, tool = service.capture.run_tool](const std::vector<std::string>& argv) {
    {
      std::unique_lock lock(mu);
      ++running;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
    }
    return tool(argv);
  };
  // The test's record outlives every capture: the test waits for all of them.
  std::shared_ptr<ClipboardShared> handle(&engine.handle, [](ClipboardShared*) {});
  auto places = std::make_shared<ScreenshotCaptures>();
  for (std::uint64_t request = 1; request <= 5; ++request)
    spawn_screenshot_capture(handle, places, request, ScreenshotRequester::Peer, service);
  spawn_screenshot_capture(handle, places, 6, ScreenshotRequester::Gui, service);
  spawn_screenshot_capture(handle, places, 7, ScreenshotRequester::Gui, service);
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return running == 3; }));
  }
  for (std::uint64_t refused : {3, 4, 5, 7})
    EXPECT_TRUE(log.contains(fmt::format(
        "[screenshot] capture failed request={} elapsed_ms=0: too many screenshots are being taken", refused)))
        << log.text();
  {
    std::lock_guard lock(mu);
    open = true;
  }
  changed.notify_all();

  std::vector<wire::ClipImageOffer> offers;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       offers.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
    for (auto& offer : engine.offers()) offers.push_back(offer);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(offers.size(), 3u);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(running, 3u);
  }
  // Each place comes back as its capture ends.
  bool both = false;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !both && std::chrono::steady_clock::now() < deadline;) {
    if (places->try_take(ScreenshotRequester::Peer)) {
      both = places->try_take(ScreenshotRequester::Peer);
      if (!both) places->give_back(ScreenshotRequester::Peer);
    }
    if (!both) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(both);
  EXPECT_FALSE(places->try_take(ScreenshotRequester::Peer));
  bool gui = false;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; !gui && std::chrono::steady_clock::now() < deadline;) {
    gui = places->try_take(ScreenshotRequester::Gui);
    if (!gui) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(gui);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
