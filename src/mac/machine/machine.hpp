#pragma once
// What the core reads about the machine it runs on: a name people recognise,
// the size of the area its displays cover and the user's preferred
// languages. Each call asks the system again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/displays.hpp"

namespace pondrel::mac::machine {

inline constexpr const char* kScutil = "/usr/sbin/scutil";

// Trimmed, every trailing ".local" removed, trimmed again; nothing when that
// leaves an empty text or the output is not UTF-8.
std::optional<std::string> clean_command_output(std::string_view output);

// `scutil --get KEY`, cleaned; nothing when it fails or answers blank.
std::optional<std::string> scutil_get(const std::string& key);

// ComputerName, LocalHostName, HostName, `hostname`, COMPUTERNAME, HOSTNAME,
// then "Pondrel Device". Runs the commands again on every call.
std::string local_machine_name();

struct ScreenSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// The union of the displays' bounds; 1920 by 1080 when there is none or the
// union isn't finite.
ScreenSize screen_size_of(const std::vector<platform::DisplayInfo>& displays);
ScreenSize local_screen_size();

// The main display's size in pixels; zero by zero when there is none.
ScreenSize main_display_pixels();

// Most preferred first, as BCP 47 tags ("zh-Hant-TW", "en-US").
std::vector<std::string> preferred_languages();

}  // namespace pondrel::mac::machine
