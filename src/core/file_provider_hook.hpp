#pragma once
// The File Provider domain is registered on a thread of its own, started
// before anything else so that a slow registration never delays the core.
#include <filesystem>
#include <optional>

namespace pondrel::core {

// <folder of the executable>/../PlugIns/PondrelFileProvider.appex when the
// switch is on and that bundle exists.
std::optional<std::filesystem::path> file_provider_bundle(bool switch_on,
                                                          const std::optional<std::filesystem::path>& executable);

// Reads PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD and, when a bundle is
// found, starts a detached thread that registers the domain once. It starts
// before logging is set up; its log lines come once the registration runs.
void start_file_provider_domain_thread();

}  // namespace pondrel::core
