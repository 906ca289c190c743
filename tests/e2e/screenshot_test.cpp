// Screenshots as the GUI asks for them: the capture tool run, the picture
// offered, nothing left in the temporary folder, and an unknown target shown
// in the status's recent events.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/ipc_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;

constexpr const char* kStarted = "[core] runtime started";

void send(const Machine& m, const CoreCommand& command) {
  static int n = 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  fs::path file = m.app_data() / "ipc" / "commands" / (std::to_string(ms) + "-" + std::to_string(1000 + n++) + ".cmd");
  ASSERT_TRUE(write_file_atomic(file, record::encode(command)));
}

// Every screenshot file under the machine's temporary folder.
std::vector<fs::path> screenshot_files(const Machine& m) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m.tmp, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().starts_with("pondrel-screenshot-") && !it->is_directory())
      out.push_back(it->path());
  return out;
}

TEST(CoreScreenshot, LocalRequestCapturesPublishesAndLeavesNoFile) {
  Machine m;
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();

  send(m, RequestScreenshot{std::nullopt, std::nullopt});
  ASSERT_TRUE(core.wait_for_stderr("[screenshot] published request=")) << core.stderr_text();
  std::string log = core.stderr_text();
  EXPECT_NE(log.find("[core:ipc] local screenshot requested request="), std::string::npos) << log;
  EXPECT_NE(log.find("[clip:image] encoded image offer published label=remote_screenshot offer="), std::string::npos);
  EXPECT_NE(log.find("format=png formats=[1]"), std::string::npos) << log;
  // The stand-in writes a 73-byte PNG.
  EXPECT_NE(log.find(" bytes=73 elapsed_ms="), std::string::npos) << log;

  auto calls = lines_of(read_text(m.desk / "screencapture.log"));
  ASSERT_EQ(calls.size(), 1u);
  fs::path folder = m.tmp / ("pondrel-screenshots-" + std::to_string(::geteuid()));
  std::string prefix = "-x\t-t\tpng\t" + (folder / ("pondrel-screenshot-macos-" + std::to_string(core.pid()) + "-")).string();
  EXPECT_TRUE(calls[0].starts_with(prefix)) << calls[0];
  EXPECT_TRUE(calls[0].ends_with(".png")) << calls[0];
  EXPECT_TRUE(screenshot_files(m).empty());
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

  // A tool that fails after writing leaves no file either.
  m.write_tool("/usr/sbin/screencapture", "#!/bin/sh\nprintf 'partial' > \"$5\"\nexit 1\n");
  send(m, RequestScreenshot{std::string(" "), std::nullopt});
  ASSERT_TRUE(core.wait_for_stderr("screencapture failed with status exit status: 1")) << core.stderr_text();
  EXPECT_NE(core.stderr_text().find("WARN  pondrel::core] [screenshot] capture failed request="), std::string::npos);
  EXPECT_TRUE(screenshot_files(m).empty());
}

TEST(CoreScreenshot, UnknownDeviceIsUnavailableInTheRecentEvents) {
  Machine m;
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();

  send(m, RequestScreenshot{std::string("no-such-device"), std::nullopt});
  fs::path status = m.app_data() / "ipc" / "core_state.bin";
  EXPECT_TRUE(wait_until([&] {
    auto st = read_core_status_file(status);
    return st && std::ranges::find(st->recent_events, "Screenshot target is unavailable") != st->recent_events.end();
  })) << core.stderr_text();
  EXPECT_NE(core.stderr_text().find(
                "[core:ipc] screenshot target unavailable device=Some(\"no-such-device\") addr=None"),
            std::string::npos)
      << core.stderr_text();
  EXPECT_FALSE(fs::exists(m.desk / "screencapture.log"));
}

}  // namespace
}  // namespace pondrel::e2e
