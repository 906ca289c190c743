#pragma once
// A hub with three machines around it, for the test and the benchmark of
// where a hub sends what it relays and what sets its pace: H dialled A, B
// and C, so A, B and C reach each other only through H. B's GUI puts H
// right of B, so B's pointer can cross onto H. The same four desks can be
// linked in other shapes (a chain, three linked machines with a fourth
// behind one).
//
// What it offers a test: folders copied on a desk and pasted on another
// (each transfer relayed by H), texts copied and pasted, B's keys typed on
// H, and how many bytes a core's connections took in and sent meanwhile.
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "e2e/desks.hpp"

namespace pondrel::e2e {

// What a process's TCP connections open now took in and sent since each
// began, as the system counts it (found with the system's socket tool, run
// on `m`).
struct ProcessBytes {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
};
ProcessBytes bytes_of(Machine& m, const Process& p);
// The processor time a process has used so far, its threads together.
std::chrono::milliseconds cpu_time_of(const Process& p);

// A paste of files running on a desk, from its start; a thread of its own
// notes when it ends.
struct RunningPaste {
  fs::path dest;
  std::chrono::steady_clock::time_point began;
  // How the paste ended and when; no exit when it did not within its limit.
  struct End {
    std::optional<ExitStatus> exit;
    std::chrono::steady_clock::time_point at;
  };
  std::future<End> ended;
  bool going() const { return ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }
};

class HubStar {
 public:
  Desk h, a, b, c;

  // The desks up, H linked to the others, and each of A, B and C seeing the
  // other two online (through H); B's layout puts H right of B.
  void start();
  // The same with other links (the first desk of each pair dials the
  // second): every desk sees every other online, however far.
  void start(const std::vector<std::pair<Desk*, Desk*>>& links);

  // A folder on `on` holding one file of `size` bytes, each offset told
  // apart from the others.
  fs::path make_folder(Desk& on, const std::string& name, std::size_t size);
  // The folder copied on `on`; done once every other desk (or each of
  // `wait_for`, when given) has it on its pasteboard.
  void copy_folder(Desk& on, const fs::path& folder, std::vector<Desk*> wait_for = {});
  // Both.
  fs::path copy_folder(Desk& on, const std::string& name, std::size_t size);
  // The desk's user pastes the files on its pasteboard into a new folder;
  // the paste is ended if it takes longer than `limit`.
  RunningPaste start_paste(Desk& on, const std::string& name, std::chrono::milliseconds limit);
  // The paste's time once it ended with `folder` copied whole, byte for
  // byte; nothing when it did not within its limit or brought other bytes.
  static std::optional<std::chrono::milliseconds> finish(RunningPaste& paste, const fs::path& folder);

  // `from`'s pointer crosses its right edge onto `onto`; true once `onto`
  // posts it.
  bool cross_right(Desk& from, Desk& onto);
  // B's pointer crosses onto H.
  void b_onto_h();
  // B presses a key while its pointer is on H: the time until H posts it.
  std::optional<std::chrono::milliseconds> b_key_on_h(std::chrono::milliseconds limit);

 private:
  int keys_ = 0;
};

// Lines of text, at least `size` bytes; each `round` its own.
std::string lines_of_text(std::size_t size, int round);

}  // namespace pondrel::e2e
