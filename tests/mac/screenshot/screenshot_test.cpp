#include "mac/screenshot/screenshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "mac/screenshot/screenshot_file.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::mac::screenshot {
namespace {

namespace fs = std::filesystem;
using platform::ToolOutput;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

ToolOutput exited(int status) {
  ToolOutput o;
  o.exit_status = status;
  return o;
}

using OfferedImages = std::map<std::uint64_t, std::vector<std::uint8_t>>;

// The clipboard's shared record with an outbound channel whose far end the
// test reads.
struct FakeEngine {
  clipboard_engine::ClipboardShared handle;
  channel::Receiver<wire::Message> receiver;

  FakeEngine() {
    auto [tx, rx] = channel::make_channel<wire::Message>(clipboard_engine::kClipboardOutboundCapacity);
    clipboard_engine::set_outbound(handle, std::move(tx));
    receiver = std::move(rx);
  }
  std::vector<wire::ClipImageOffer> offers() {
    std::vector<wire::ClipImageOffer> out;
    while (auto r = receiver.try_recv().item) out.push_back(std::get<wire::ClipImageOffer>(*r));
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

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system.clock = &clock;
    system.temp_dir = [this] { return tmp.path(); };
    system.pid = 4242;
    system.new_offer_id = [this] { return ++last_offer; };
    // A capture tool that writes `png` where it is told, and remembers where.
    system.run_tool = [this](const std::vector<std::string>& argv) -> Result<ToolOutput> {
      std::lock_guard lock(calls_mu);
      calls.push_back(argv);
      write_bytes(argv.back(), png);
      return exited(0);
    };
  }

  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_directory()) out.push_back(it->path());
    return out;
  }

  const testing::TempDir tmp{"pdl-shot"};
  ManualClock clock{1'700'000'000'123};
  ScreenshotSystem system;
  std::uint64_t last_offer = 500;
  std::vector<std::uint8_t> png = bytes_of("\x89PNG\r\n\x1a\nfake image bytes");
  std::mutex calls_mu;
  std::vector<std::vector<std::string>> calls;
  FakeEngine engine;
};

TEST_F(ScreenshotTest, CapturesIntoAPrivateFolderOffersThePngAndLeavesNoFile) {
  testing::LogCapture log;
  capture_screenshot(engine.handle, 77, system);

  ASSERT_EQ(calls.size(), 1u);
  const auto& argv = calls[0];
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.end() - 1)),
            (std::vector<std::string>{"/usr/sbin/screencapture", "-x", "-t", "png"}));
  fs::path file = argv[4];
  fs::path dir = tmp / ("pondrel-screenshots-" + std::to_string(::geteuid()));
  EXPECT_EQ(file.parent_path(), dir);
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(pondrel-screenshot-macos-4242-1700000000123-\d+\.png)")))
      << file;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(leftovers().empty());

  auto offers = engine.offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0], (wire::ClipImageOffer{501, {1}}));
  EXPECT_EQ(engine.images(), (OfferedImages{{501, png}}));

  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << log.text();
  EXPECT_TRUE(lines[0].ends_with("INFO  pondrel::core] [clip:image] encoded image offer published "
                                 "label=remote_screenshot offer=501 format=png formats=[1]"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("INFO  pondrel::core] [screenshot] published request=77 offer=501 bytes=" +
                                 std::to_string(png.size()) + " elapsed_ms=0"))
      << lines[1];
}

TEST_F(ScreenshotTest, FailuresEndInOneWarnLineAndNoFile) {
  struct Case {
    const char* name;
    std::function<Result<ToolOutput>(const fs::path&)> tool;
    bool with_sender = true;
    bool receiver_gone = false;
    std::string line;
    bool offered = false;
  };
  const std::string size = std::to_string(png.size());
  const Case cases[] = {
      {"tool exits 1 after writing",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_bytes(f, png);
         return exited(1);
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
       [](const fs::path&) -> Result<ToolOutput> { return exited(0); }, true, false,
       "[screenshot] capture failed request=9 elapsed_ms=0: open "},
      {"engine without outbound channel",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_bytes(f, png);
         return exited(0);
       },
       false, false,
       "[screenshot] failed publishing request=9 bytes=" + size + " elapsed_ms=0: clipboard outbound channel missing"},
      {"outbound receiver gone",
       [&](const fs::path& f) -> Result<ToolOutput> {
         write_bytes(f, png);
         return exited(0);
       },
       true, true, "[screenshot] failed publishing request=9 bytes=" + size + " elapsed_ms=0: clipboard outbound closed",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine fresh;
    if (!c.with_sender) clipboard_engine::release_outbound(fresh.handle);
    if (c.receiver_gone) fresh.receiver.close();
    system.run_tool = [&](const std::vector<std::string>& argv) { return c.tool(argv.back()); };
    testing::LogCapture log;
    capture_screenshot(fresh.handle, 9, system);
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("WARN  pondrel::core] " + c.line), std::string::npos) << lines.back();
    EXPECT_EQ(log.count("WARN"), 1u) << log.text();
    EXPECT_EQ(log.contains("[clip:image] encoded image offer published"), c.offered) << log.text();
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(ScreenshotTest, KeepsTheSixteenNewestOffers) {
  for (int i = 0; i < 17; ++i) capture_screenshot(engine.handle, static_cast<std::uint64_t>(i), system);
  ASSERT_EQ(engine.images().size(), 16u);
  EXPECT_EQ(engine.images().begin()->first, 502u);
  EXPECT_EQ(engine.images().rbegin()->first, 517u);
  EXPECT_EQ(engine.offers().size(), 17u);

  // The smallest ids go, whatever order they arrived in.
  clipboard_engine::ClipboardShared record;
  for (std::uint64_t id : {40, 5, 90, 7, 1, 60, 2, 30, 11, 80, 3, 70, 12, 50, 13, 20, 4, 100})
    clipboard_engine::insert_local_image_offer(record, id, {});
  std::set<std::uint64_t> kept;
  for (const auto& [id, offer] : record.local_image_offers.map) kept.insert(id);
  EXPECT_EQ(kept, (std::set<std::uint64_t>{5, 7, 11, 12, 13, 20, 30, 40, 50, 60, 70, 80, 90, 100, 4, 3}));
}

// Two requests in one millisecond: each must read its own picture, not the
// other's, and neither may lose its file to the other's clean-up.
TEST_F(ScreenshotTest, ConcurrentCapturesInOneMillisecondKeepTheirOwnFiles) {
  std::latch both_written(2);
  std::atomic<int> next{0};
  system.run_tool = [&](const std::vector<std::string>& argv) -> Result<ToolOutput> {
    write_bytes(argv.back(), bytes_of("picture " + std::to_string(next++)));
    both_written.arrive_and_wait();
    return exited(0);
  };
  std::mutex ids_mu;
  system.new_offer_id = [&] {
    std::lock_guard lock(ids_mu);
    return ++last_offer;
  };
  testing::LogCapture log;
  std::thread a([&] { capture_screenshot(engine.handle, 1, system); });
  std::thread b([&] { capture_screenshot(engine.handle, 2, system); });
  a.join();
  b.join();

  EXPECT_EQ(log.count("[screenshot] published"), 2u) << log.text();
  std::set<std::vector<std::uint8_t>> pictures;
  for (const auto& [id, bytes] : engine.images()) pictures.insert(bytes);
  EXPECT_EQ(pictures, (std::set<std::vector<std::uint8_t>>{bytes_of("picture 0"), bytes_of("picture 1")}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ScreenshotTest, FolderThatIsNotPrivateIsNarrowedOrRefused) {
  fs::path dir = tmp / ("pondrel-screenshots-" + std::to_string(::geteuid()));
  fs::create_directories(tmp);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  auto made = private_screenshot_dir(tmp);
  ASSERT_TRUE(made) << made.error().text;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in the folder's place (by whoever shares the temporary
  // folder) is not followed: no capture, one WARN line.
  fs::remove(dir);
  fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir);
  testing::LogCapture log;
  capture_screenshot(engine.handle, 3, system);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(log.contains("[screenshot] capture failed request=3 elapsed_ms=0: screenshot folder " + dir.string() +
                           " is not private"))
      << log.text();
  EXPECT_TRUE(engine.offers().empty());
}

TEST(ScreenshotFile, NamesCarryPidTimeAndSequence) {
  EXPECT_EQ(screenshot_file_name(12, 1'700'000'000'000, 3), "pondrel-screenshot-macos-12-1700000000000-3.png");
  EXPECT_EQ(screenshot_file_name(12, -5, 4), "pondrel-screenshot-macos-12-0-4.png");
  std::uint64_t first = next_screenshot_sequence();
  EXPECT_EQ(next_screenshot_sequence(), first + 1);
}

}  // namespace
}  // namespace pondrel::mac::screenshot
