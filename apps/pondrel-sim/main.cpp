// pondrel-sim: drives the simulated desk that stands in for the Mac's
// displays, input devices and pasteboard.
#include <string>
#include <vector>

#include "platform/sim/cli/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pondrel::platform::sim::cli::run_cli(args);
}
