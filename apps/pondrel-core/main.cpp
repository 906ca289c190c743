// pondrel-core: the per-user background service, also its own installer.
#include <string>
#include <vector>

#include "core/entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pondrel::core::core_entry(args);
}
