#include "core/file_provider_hook.hpp"

#include <system_error>
#include <thread>

#include "common/paths.hpp"
#include "common/switches.hpp"
#include "mac/file_provider/domain.hpp"
#include "platform/file_provider.hpp"

namespace pondrel::core {

namespace fs = std::filesystem;

namespace {

void register_file_provider_domain() {
  if (auto service = platform::file_provider_service()) mac::file_provider::register_file_provider_domain(*service);
}

}  // namespace

std::optional<fs::path> file_provider_bundle(bool switch_on, const std::optional<fs::path>& executable) {
  if (!switch_on || !executable || !executable->has_parent_path()) return std::nullopt;
  fs::path folder = executable->parent_path();
  if (!folder.has_parent_path()) return std::nullopt;
  fs::path bundle = folder.parent_path() / "PlugIns" / "PondrelFileProvider.appex";
  std::error_code ec;
  if (!fs::exists(bundle, ec)) return std::nullopt;
  return bundle;
}

void start_file_provider_domain_thread() {
  bool on = switches::env_switch("PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", false);
  if (!file_provider_bundle(on, paths::executable_path())) return;
  try {
    std::thread(register_file_provider_domain).detach();
  } catch (const std::system_error&) {
    // The core runs without the File Provider then.
  }
}

}  // namespace pondrel::core
