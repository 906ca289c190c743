// pondrel-sim: drives the simulated desk that stands in for the Mac's
// displays, input devices and pasteboard.
#include <string>
#include <vector>

#include "sim_cli/cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return pondrel::sim_cli::run_cli(args);
}
