#include "mac/screenshot/screenshot.hpp"

#include <unistd.h>

#include <string>
#include <system_error>

#include "common/atomic_file.hpp"
#include "common/paths.hpp"
#include "mac/screenshot/screenshot_file.hpp"

namespace pondrel::mac::screenshot {

namespace fs = std::filesystem;

ScreenshotSystem screenshot_system() {
  ScreenshotSystem system;
  system.clock = &pondrel::system_clock();
  system.temp_dir = [] { return paths::temp_dir(); };
  system.run_tool = platform::default_tool_runner();
  system.pid = static_cast<long>(::getpid());
  return system;
}

Result<std::vector<std::uint8_t>> take_screenshot_png(const ScreenshotSystem& system) {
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

}  // namespace pondrel::mac::screenshot
