#pragma once
// What a stopped relay held comes to a far machine once the relay runs
// again, after thousands of other envelopes reached the machine another
// way: for the test and the benchmark of whether the machine takes any of
// it a second time.
//
// The square of a HubStar (H-A, A-B, B-C, C-H), A's pointer on C, so A's
// input for C takes both ways. B stops (SIGSTOP) for 5.5 s, past the 5 s
// after which A no longer counts on it and within the links' 8 s idle
// limit, so they stand. Meanwhile A moves its mouse (2,000 moves in 2 s),
// taps a key four times and copies a 72 MiB text that C fetches through H
// (4,608 pieces, each an envelope C notes). Then, last, either A's
// user presses the key and holds it, or C's user copies a text of C's own.
// B runs again and passes on what it held; the outcome is what C (and the
// desks) did in the 5 s after. On a busy machine, where all this takes
// longer than B stays stopped, B runs again in the middle of it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "e2e/hub_star.hpp"

namespace pondrel::e2e {

struct LateCopies {
  enum class Last { KeyHeld, CopyOnC };
  struct Outcome {
    // Everything up to B's running again went as it should; else why not.
    bool ready = false;
    std::string why_not;
    // How long B was stopped, and whether it ran again before the last step
    // was done (a busy machine): what it held then met the flood of
    // envelopes instead of following it.
    std::chrono::milliseconds stopped_for{0};
    bool ran_again_midway = false;
    // A held the key: how often C posted it pressed and let go since B
    // stopped (A pressed it 5 times and let go 4), whether C still held it
    // 5 s after B ran again, and the moves C posted after the press it holds.
    std::size_t presses = 0, releases = 0;
    bool still_held = false;
    std::size_t moves_after_hold = 0;
    // C copied last: how often C's pasteboard changed in the 5 s after B
    // ran again, and how many of the four desks then paste C's own text.
    std::int64_t board_changes = 0;
    int desks_on_own = 0;
    std::vector<Desk*> not_on_own;
  };
  static constexpr int kTaps = 4;
  static constexpr const char* kKey = "4";

  // `d` started as a square; the key is let go of before it returns.
  static Outcome run(HubStar& d, Last last);
};

}  // namespace pondrel::e2e
