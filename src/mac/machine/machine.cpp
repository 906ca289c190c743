#include "mac/machine/machine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/text.hpp"
#include "common/utf8.hpp"
#include "platform/languages.hpp"
#include "platform/tools.hpp"

namespace pondrel::mac::machine {

namespace {

constexpr std::string_view kLocalSuffix = ".local";
constexpr ScreenSize kFallbackSize{1920, 1080};
// The system's display list call is asked for at most this many displays.
constexpr std::size_t kMaxDisplays = 16;

std::optional<std::string> cleaned_run(const std::vector<std::string>& argv) {
  auto run = platform::run_tool(argv, std::chrono::seconds(10));
  if (!run || !run->success()) return std::nullopt;
  return clean_command_output(run->stdout_text);
}

std::optional<std::string> env_name(const char* variable) {
  const char* v = std::getenv(variable);
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  auto t = trim_ascii_space(v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::uint32_t to_dimension(double extent) {
  double r = std::round(extent);  // halves away from zero
  if (r < 1) return 1;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

std::optional<std::string> clean_command_output(std::string_view output) {
  if (!is_valid_utf8(output)) return std::nullopt;
  auto t = trim_ascii_space(output);
  while (t.size() >= kLocalSuffix.size() && t.substr(t.size() - kLocalSuffix.size()) == kLocalSuffix)
    t.remove_suffix(kLocalSuffix.size());
  t = trim_ascii_space(t);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> scutil_get(const std::string& key) { return cleaned_run({kScutil, "--get", key}); }

std::string local_machine_name() {
  for (const char* key : {"ComputerName", "LocalHostName", "HostName"})
    if (auto name = scutil_get(key)) return *name;
  if (auto name = cleaned_run({"hostname"})) return *name;
  for (const char* variable : {"COMPUTERNAME", "HOSTNAME"})
    if (auto name = env_name(variable)) return *name;
  return "Pondrel Device";
}

ScreenSize screen_size_of(const std::vector<platform::DisplayInfo>& displays) {
  if (displays.empty()) return kFallbackSize;
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  std::size_t count = std::min(displays.size(), kMaxDisplays);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& d = displays[i];
    left = std::min(left, d.x);
    top = std::min(top, d.y);
    right = std::max(right, d.x + d.width);
    bottom = std::max(bottom, d.y + d.height);
  }
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
    return kFallbackSize;
  return {to_dimension(right - left), to_dimension(bottom - top)};
}

ScreenSize local_screen_size() { return screen_size_of(platform::active_displays()); }

ScreenSize main_display_pixels() {
  for (const auto& d : platform::active_displays())
    if (d.main) return {d.pixel_width, d.pixel_height};
  return {};
}

std::vector<std::string> preferred_languages() { return platform::preferred_languages(); }

}  // namespace pondrel::mac::machine
