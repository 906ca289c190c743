#pragma once
// Two real pondrel-core processes on loopback, paired with one share, for
// timing a text copied on A's desk until it stands on B's pasteboard, with
// each core's resident memory read from /proc; and the floor to compare
// with: the same bytes through one plain loopback TCP connection.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "e2e/cores.hpp"
#include "support/proc_memory.hpp"

namespace pondrel::bench {

using testing::proc_status_kb;
using testing::reset_peak_rss;

struct CoreMemory {
  long idle_kb = 0;   // resident before the copy
  long peak_kb = 0;   // peak resident during the transfer
  long after_kb = 0;  // resident once the transfer has settled
};

struct TextRun {
  bool arrived = false;   // B's pasteboard changed within the time
  bool intact = false;    // ...and holds exactly the text
  std::chrono::duration<double> elapsed{};  // from the copy on A to B's pasteboard
  // From the copy on A to A's offer, to A's last chunk queued, to B's
  // checks done (each seen in the cores' logs, so a few ms late).
  std::chrono::duration<double> offered{}, sent{}, received{};
  CoreMemory a, b;
};

class CoreTextPair {
 public:
  CoreTextPair();
  ~CoreTextPair();
  bool ready() const { return ready_; }
  // Copies the text on A, waits for it on B, then lets both cores settle
  // for `settle` before their resident sizes are read again.
  TextRun copy_across(const std::string& text, std::chrono::milliseconds settle);

 private:
  std::deque<e2e::Core> cores_;
  std::vector<e2e::Core*> all_;
  bool ready_ = false;
};

// Seconds to move the bytes from one socket to the other of a loopback
// TCP connection, the reader draining as fast as it can.
double raw_loopback_seconds(const std::string& bytes);
// The same for `total` bytes: `block` sent over and over, so a large run
// needs no buffer of its size.
double raw_loopback_seconds(std::span<const char> block, std::uint64_t total);

}  // namespace pondrel::bench
