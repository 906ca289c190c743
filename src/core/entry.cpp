#include "core/entry.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "common/log.hpp"
#include "core/file_provider_hook.hpp"
#include "core/runtime.hpp"
#include "install/core_agent.hpp"
#include "mac/single_instance/single_instance.hpp"
#include "webdav/volume_install.hpp"

namespace pondrel::core {

namespace {

const log::Logger kEntryLog("pondrel");

bool has_any(const std::vector<std::string>& args, std::initializer_list<const char*> options) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return std::any_of(options.begin(), options.end(), [&](const char* o) { return a == o; });
  });
}

}  // namespace

CoreMode core_mode(const std::vector<std::string>& args) {
  if (has_any(args, {"--pondrel-system-setup"})) return CoreMode::SystemSetup;
  if (has_any(args, {"--pondrel-uninstall", "--pondrel-uninstall-helper"})) return CoreMode::Uninstall;
  if (has_any(args, {"--pondrel-install", "--pondrel-install-helper"})) return CoreMode::Install;
  return CoreMode::Service;
}

int core_entry(const std::vector<std::string>& args) { return core_entry(args, run_core_runtime); }

int core_entry(const std::vector<std::string>& args, const RuntimeRun& run_runtime) {
  start_file_provider_domain_thread();
  log::init();

  switch (core_mode(args)) {
    case CoreMode::SystemSetup:
      return 0;
    case CoreMode::Uninstall:
      return install::report_install_outcome(install::uninstall_core_launch_agent());
    case CoreMode::Install:
      return install::report_install_outcome(install::install_core_launch_agent());
    case CoreMode::Service:
      break;
  }

  auto guard = mac::single_instance::acquire_single_instance("core");
  if (!guard) {
    kEntryLog.warn("Pondrel core instance is already running; exiting duplicate instance.");
    return 0;
  }
  webdav::clean_up_earlier_webdav_volumes();
  kEntryLog.info("Pondrel core starting...");
  auto result = run_runtime();
  if (!result) {
    // The socket file stays; the next start finds it stale and replaces it.
    kEntryLog.error("Pondrel core failed: {}", result.error().text);
    std::fprintf(stderr, "Pondrel core failed: %s\n", result.error().text.c_str());
    std::fflush(stderr);
    return 1;
  }
  // The core's stop unmounted its own volume; whatever is still mounted
  // now (a batch installed while the core stopped) goes as a leftover.
  webdav::clean_up_earlier_webdav_volumes();
  guard->remove_socket_file();
  return 0;
}

}  // namespace pondrel::core
