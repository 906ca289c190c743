// pondrel-core: the per-user background service, also its own installer.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/memory_use.hpp"
#include "core/entry.hpp"

int main(int argc, char** argv) {
  pondrel::hold_freed_heap();
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = pondrel::core::core_entry(args);
  // The core's plain threads (firewall set-up, screenshots, probes) are never
  // joined. Ending without static destructors keeps one that is still
  // running from logging through a logger already torn down; quick_exit
  // still runs the few handlers registered for it (the simulated desk
  // removes its provider socket's name).
  std::fflush(nullptr);
  std::quick_exit(status);
}
