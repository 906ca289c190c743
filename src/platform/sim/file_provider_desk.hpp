#pragma once
// What the desk keeps of the File Provider service, shared by the service
// calls the core makes and the host that `pondrel-sim fp` plays.
#include <filesystem>
#include <string_view>

namespace pondrel::platform::sim {

// {"domains": [{"identifier", "displayName", "testingModes", "extension", "signals"}],
//  "visibleUrlDelayMs": N}
// The delay, when there is one, holds back every answer to a question for an
// item's location, as a busy system would.
inline constexpr std::string_view kFileProviderDeskFile = "file_provider.json";
inline constexpr const char* kVisibleUrlDelayKey = "visibleUrlDelayMs";

// Where the user sees a domain's items: <desk>/FileProvider/<display name>.
std::filesystem::path domain_folder(std::string_view display_name);

// <folder of this program>/../PlugIns/PondrelFileProvider.appex
std::filesystem::path registering_extension();

// The extension's program inside its bundle.
inline std::filesystem::path extension_executable(const std::filesystem::path& appex) {
  return appex / "Contents" / "MacOS" / "PondrelFileProvider";
}

}  // namespace pondrel::platform::sim
