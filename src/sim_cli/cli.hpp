#pragma once
// The verbs of pondrel-sim, the simulated desk's command-line driver.
#include <string>
#include <vector>

namespace pondrel::sim_cli {

// Runs one pondrel-sim command line (without the program name); prints to
// standard output and error; returns the exit status. A verb whose desk
// folder (for gui: whose HOME) is not there fails with status 1, saying
// so, and makes nothing.
int run_cli(const std::vector<std::string>& args);

}  // namespace pondrel::sim_cli
