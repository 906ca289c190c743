#pragma once
// A hub and the machines behind it, for the test and the benchmark of what
// a hub relays while one of its own peers reads nothing:
// - desks A, B and C, A dialled to B and to C, so B and C reach each other
//   only through A; B's GUI puts A right of B and B's pointer is on A;
// - when asked (stall), a wire-speaking peer P dialled to A that asks for a
//   large file A copied and then reads nothing more, its link kept open
//   and its heartbeats going on, as a machine that hung does: A's queue for
//   P stays full. Or, for a control, the same peer reading all it is sent
//   (keep_up).
// What it measures, each within the limit it is given: B's keys on A's
// desk, texts B copies on C's pasteboard (up to large ones, all of whose
// chunks A relays), and a flood of envelopes that one wire peer of A's
// sends another through A.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "e2e/desks.hpp"
#include "e2e/test_peer.hpp"

namespace pondrel::e2e {

struct RelayTimes {
  std::optional<std::chrono::milliseconds> key;         // B's key, until A posts it
  std::optional<std::chrono::milliseconds> short_text;  // B's short text, until C pastes it
  std::optional<std::chrono::milliseconds> large_text;  // B's 1 MiB text, until C pastes it
};

class HubRelay {
 public:
  HubRelay();
  ~HubRelay();
  HubRelay(const HubRelay&) = delete;
  HubRelay& operator=(const HubRelay&) = delete;

  Desk a, b, c;

  // The desks up, linked, arranged, and B's pointer on A.
  void start();
  // P linked to A, asking for a large file A copied, and reading nothing
  // from then on; done once A waits for room in P's queue.
  void stall();
  // The same, but P reads all A sends it (a thread of its own does), the
  // file and what comes after; done once the file has come whole.
  void keep_up();
  // P reads again: true once it got a text B copied (relayed by A while it
  // read nothing) within the limit.
  bool stalled_peer_gets(const std::string& text, std::chrono::milliseconds limit);
  bool has_peer() const { return p_.has_value(); }

  // B copies a 1 MiB text and C pastes it; 2 s after the copy B types a
  // key, and once C has the text B copies a short one (`overlap`: 3 s after
  // the large one, whether C has that or not). Each is waited for up to
  // `limit`.
  RelayTimes measure(std::chrono::milliseconds limit, bool overlap = false);
  // B copies a text of `size` bytes (lines of text): the time until C's
  // paste gives it, or nothing.
  std::optional<std::chrono::milliseconds> text_through(std::size_t size, std::chrono::milliseconds limit);
  // One wire peer of A's sends `count` envelopes with a short text for
  // another: the time until the other got them all, or nothing.
  std::optional<std::chrono::milliseconds> relay_flood(std::size_t count, std::chrono::milliseconds limit);

 private:
  std::optional<AttachedGuis> guis_;
  void ask_for_file();

  std::optional<TestPeer> p_;
  std::string p_addr_;  // where A sends to P
  std::atomic<bool> leaving_{false};
  std::thread reader_;  // P's, while it keeps up
  int round_ = 0;
};

}  // namespace pondrel::e2e
