#pragma once
// The verbs of pondrel-sim, the simulated desk's command-line driver.
#include <string>
#include <vector>

namespace pondrel::sim_cli {

// Runs one pondrel-sim command line (without the program name); prints to
// standard output and error; returns the exit status. A verb whose desk
// folder is not there (for gui: with no core running with HOME) fails with
// status 1, saying so, and makes nothing. "VERB --help" (or -h) prints the
// verb's usage with status 0 and needs neither desk nor core.
int run_cli(const std::vector<std::string>& args);

}  // namespace pondrel::sim_cli
