// Screenshots as the GUI asks for them: the capture tool run, the picture
// offered (and pasted where it was asked for), nothing left in the
// temporary folder, and an unknown target shown in the status's recent
// events.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core_ipc/core_command.hpp"
#include "e2e/core_files.hpp"
#include "e2e/cores.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;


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
  EXPECT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && std::ranges::find(st->recent_events, "Screenshot target is unavailable") != st->recent_events.end();
  })) << core.stderr_text();
  EXPECT_NE(core.stderr_text().find(
                "[core:ipc] screenshot target unavailable device=Some(\"no-such-device\") addr=None"),
            std::string::npos)
      << core.stderr_text();
  EXPECT_FALSE(fs::exists(m.desk / "screencapture.log"));
}

const screen_layout::ScreenNode* node_of(const CoreStatus& st, const std::string& device_id) {
  for (const auto& n : st.layout.screens)
    if (!n.id.is_local() && n.device_id == std::optional<std::string>(device_id)) return &n;
  return nullptr;
}

// A asks for B's screen by B's device: the request travels to B, whose
// screenshot service captures and offers the picture.
TEST(CoreScreenshot, PeerDeviceRequestIsCapturedByThatPeer) {
  Core a, b;
  a.own_ports();
  b.own_ports();
  ASSERT_NO_FATAL_FAILURE(start_all({&a, &b}));
  ASSERT_TRUE(share({&a, &b}, "Screenshot Share", "secret")) << a.log() << b.log();

  a.dial(b);
  ASSERT_TRUE(wait_until([&] {
    auto st = a.status();
    return st && node_of(*st, b.device_id) != nullptr;
  })) << a.log();

  a.send(RequestScreenshot{b.device_id, std::nullopt});
  ASSERT_TRUE(a.p.wait_for_stderr("[core:ipc] remote screenshot requested target=")) << a.log();
  ASSERT_TRUE(b.p.wait_for_stderr("[screenshot] request received from=")) << b.log();
  ASSERT_TRUE(b.p.wait_for_stderr("[screenshot] published request=")) << b.log();
  EXPECT_NE(b.log().find("[clip:image] encoded image offer published label=remote_screenshot"), std::string::npos);
  EXPECT_EQ(lines_of(read_text(b.m.desk / "screencapture.log")).size(), 1u);
  EXPECT_FALSE(fs::exists(a.m.desk / "screencapture.log")) << "A's own screen was not wanted";
  EXPECT_TRUE(screenshot_files(b.m).empty());
  // B's offer reaches A's pasteboard as a promise, and an application on A
  // reads the picture from B.
  ASSERT_TRUE(a.p.wait_for_stderr("[clip:image] remote image promise set offer=")) << a.log();
  const auto out = a.m.root / "screen.png";
  const auto pasted = a.m.sim({"paste", "--type", "public.png", "--out", out.string()});
  ASSERT_EQ(pasted.status.code, 0) << pasted.stderr_text << a.log() << b.log();
  const std::string png = read_text(out);
  EXPECT_EQ(png.size(), 73u);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(count_of(b.log(), "[clip:image] send requested encoded image offer="), 1u) << b.log();
}

}  // namespace
}  // namespace pondrel::e2e
