// Pointer moves fed into the event tap of the desk in PONDREL_SIM_DIR at a
// steady rate, as a hand on a mouse makes them: far more than one
// `pondrel-sim move-by` process a millisecond could. Moves alternate right
// and left by DX (and down and up by DY), so the pointer ends where it
// started; with `stroke`, every move goes by DX and DY, as one stroke of
// the hand.
//
//   desk_moves COUNT PERIOD_US DX DY [stroke]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sim_cli/cli.hpp"

int main(int argc, char** argv) {
  const bool stroke = argc == 6 && std::string(argv[5]) == "stroke";
  if (argc != 5 && !stroke) {
    std::fprintf(stderr, "usage: desk_moves COUNT PERIOD_US DX DY [stroke] (the desk from PONDREL_SIM_DIR)\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  const auto period = std::chrono::microseconds(std::atol(argv[2]));
  const std::string dx = argv[3], dy = argv[4];
  const std::string back_x = dx == "0" ? dx : "-" + dx, back_y = dy == "0" ? dy : "-" + dy;
  auto next = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    const bool there = stroke || i % 2 == 0;
    if (pondrel::sim_cli::run_cli({"move-by", there ? dx : back_x, there ? dy : back_y}) != 0) return 1;
  }
  return 0;
}
