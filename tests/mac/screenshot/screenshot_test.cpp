#include "mac/screenshot/screenshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <regex>
#include <set>
#include <thread>

#include "mac/screenshot/fake_capture.hpp"
#include "mac/screenshot/screenshot_file.hpp"

namespace pondrel::mac::screenshot {
namespace {

namespace fs = std::filesystem;
using platform::ToolOutput;
using testing::screenshot_bytes;
using testing::tool_exited;
using testing::write_screenshot;

TEST(ScreenshotCapture, CapturesIntoAPrivateFolderReadsThePngAndLeavesNoFile) {
  testing::FakeCapture capture;
  auto png = take_screenshot_png(capture.system);
  ASSERT_TRUE(png) << png.error().text;
  EXPECT_EQ(*png, capture.png);

  ASSERT_EQ(capture.calls.size(), 1u);
  const auto& argv = capture.calls[0];
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.end() - 1)),
            (std::vector<std::string>{"/usr/sbin/screencapture", "-x", "-t", "png"}));
  fs::path file = argv[4];
  EXPECT_EQ(file.parent_path(), capture.private_dir());
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(pondrel-screenshot-macos-4242-1700000000123-\d+\.png)")))
      << file;
  struct stat st {};
  ASSERT_EQ(::lstat(capture.private_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(capture.leftovers().empty());
}

// Two requests in one millisecond: each must read its own picture, not the
// other's, and neither may lose its file to the other's clean-up.
TEST(ScreenshotCapture, ConcurrentCapturesInOneMillisecondKeepTheirOwnFiles) {
  testing::FakeCapture capture;
  std::latch both_written(2);
  std::atomic<int> next{0};
  capture.system.run_tool = [&](const std::vector<std::string>& argv) -> Result<ToolOutput> {
    write_screenshot(argv.back(), screenshot_bytes("picture " + std::to_string(next++)));
    both_written.arrive_and_wait();
    return tool_exited(0);
  };
  Result<std::vector<std::uint8_t>> a_png, b_png;
  std::thread a([&] { a_png = take_screenshot_png(capture.system); });
  std::thread b([&] { b_png = take_screenshot_png(capture.system); });
  a.join();
  b.join();

  ASSERT_TRUE(a_png && b_png);
  EXPECT_EQ((std::set<std::vector<std::uint8_t>>{*a_png, *b_png}),
            (std::set<std::vector<std::uint8_t>>{screenshot_bytes("picture 0"), screenshot_bytes("picture 1")}));
  EXPECT_TRUE(capture.leftovers().empty());
}

TEST(ScreenshotCapture, FolderThatIsNotPrivateIsNarrowedOrRefused) {
  testing::FakeCapture capture;
  const fs::path dir = capture.private_dir();
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  auto made = private_screenshot_dir(capture.tmp);
  ASSERT_TRUE(made) << made.error().text;
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in the folder's place (by whoever shares the temporary
  // folder) is not followed: no capture.
  fs::remove(dir);
  fs::path elsewhere = capture.tmp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir);
  auto refused = take_screenshot_png(capture.system);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "screenshot folder " + dir.string() + " is not private");
  EXPECT_TRUE(capture.calls.empty());
}

TEST(ScreenshotFile, NamesCarryPidTimeAndSequence) {
  EXPECT_EQ(screenshot_file_name(12, 1'700'000'000'000, 3), "pondrel-screenshot-macos-12-1700000000000-3.png");
  EXPECT_EQ(screenshot_file_name(12, -5, 4), "pondrel-screenshot-macos-12-0-4.png");
  std::uint64_t first = next_screenshot_sequence();
  EXPECT_EQ(next_screenshot_sequence(), first + 1);
}

}  // namespace
}  // namespace pondrel::mac::screenshot
