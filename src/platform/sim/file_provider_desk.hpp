#pragma once
// What the desk keeps of the File Provider service, shared by the service
// calls the core makes and the host that `pondrel-sim fp` plays.
#include <filesystem>
#include <string_view>

namespace pondrel::platform::sim {

// {"domains": [{"identifier", "displayName", "testingModes", "extension", "signals"}]}
inline constexpr std::string_view kFileProviderDeskFile = "file_provider.json";

// <folder of this program>/../PlugIns/PondrelFileProvider.appex
std::filesystem::path registering_extension();

// The extension's program inside its bundle.
inline std::filesystem::path extension_executable(const std::filesystem::path& appex) {
  return appex / "Contents" / "MacOS" / "PondrelFileProvider";
}

}  // namespace pondrel::platform::sim
