#pragma once
// A screenshot capture on a manual clock into a test folder, with a capture
// tool that writes the test's PNG where it is told and remembers its
// command lines. Tests of the capture and of the offer it feeds share it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "mac/screenshot/screenshot.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::testing {

inline std::vector<std::uint8_t> screenshot_bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline void write_screenshot(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline platform::ToolOutput tool_exited(int status) {
  platform::ToolOutput o;
  o.exit_status = status;
  return o;
}

class FakeCapture {
 public:
  FakeCapture() {
    system.clock = &clock;
    system.temp_dir = [this] { return tmp.path(); };
    system.pid = 4242;
    system.run_tool = [this](const std::vector<std::string>& argv) -> Result<platform::ToolOutput> {
      std::lock_guard lock(calls_mu);
      calls.push_back(argv);
      write_screenshot(argv.back(), png);
      return tool_exited(0);
    };
  }

  // Every file left anywhere below the temporary folder.
  std::vector<std::filesystem::path> leftovers() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(tmp, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      if (!it->is_directory()) out.push_back(it->path());
    return out;
  }
  std::filesystem::path private_dir() const {
    return tmp / ("pondrel-screenshots-" + std::to_string(::geteuid()));
  }

  const TempDir tmp{"pdl-shot"};
  ManualClock clock{1'700'000'000'123};
  mac::screenshot::ScreenshotSystem system;
  std::vector<std::uint8_t> png = screenshot_bytes("\x89PNG\r\n\x1a\nfake image bytes");
  std::mutex calls_mu;
  std::vector<std::vector<std::string>> calls;  // guarded by calls_mu
};

}  // namespace pondrel::testing
