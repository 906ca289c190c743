// Pointer moves from one desk to a peer's desk, timed end to end while
// something else may load the link: each move is fed into A's event tap as
// a device motion (the desk of PONDREL_SIM_DIR, the same verb as
// `pondrel-sim move-by`), and B's posted-events file is watched for the
// move B's core posts. Both desks are folders on this machine and the
// monotonic clock is the same in every network namespace, so one process
// times both ends without a network of its own.
//
//   move_probe B_DESK COUNT PERIOD_US
//
// A must already control B (the pointer crossed to B's screen). Moves
// alternate right and left by the same step, so the pointer stays on B's
// screen and, once all have landed, stands where it started: a move lost
// on the way shows as drift. Moves merged on the way (the cores may join
// moves that queue up) land as one post, so fewer posts than moves is not
// by itself a loss. The n-th post on B is matched with the n-th move fed,
// so latencies are exact while nothing merges. Prints
// "moves N posted M drift_px D p50_us X p99_us Y max_us Z".
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/percentiles.hpp"
#include "platform/sim/input_state.hpp"
#include "sim_cli/cli.hpp"

namespace {

using pondrel::bench::steady;
namespace fs = std::filesystem;

// Counts the moves B posts, stamping each as the watch sees it.
class PostedWatch {
 public:
  explicit PostedWatch(fs::path file) : file_(std::move(file)) {
    // Reads what is there, so the position the pointer starts from is known.
    read_new_lines(steady::now());
    stamps_.clear();
  }
  bool start() {
    ino_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (ino_ < 0 || ::inotify_add_watch(ino_, file_.parent_path().c_str(), IN_MODIFY | IN_CREATE) < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (ino_ >= 0) ::close(ino_);
  }
  std::vector<steady::time_point> stamps() {
    std::lock_guard lock(mu_);
    return stamps_;
  }
  // The x of the last move posted so far.
  double last_x() {
    std::lock_guard lock(mu_);
    return last_x_;
  }

 private:
  void run() {
    char events[4096];
    while (!done_) {
      pollfd p{ino_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      while (::read(ino_, events, sizeof events) > 0) {
      }
      read_new_lines(steady::now());
    }
    read_new_lines(steady::now());
  }
  void read_new_lines(steady::time_point seen) {
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string line;
    std::lock_guard lock(mu_);
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written: read it next time
      offset_ += line.size() + 1;
      if (line.find("\"kind\":\"event\"") == std::string::npos || line.find("\"type\":5,") == std::string::npos)
        continue;
      stamps_.push_back(seen);
      if (const auto x = line.rfind("\"x\":"); x != std::string::npos) last_x_ = std::strtod(line.c_str() + x + 4, nullptr);
    }
  }

  fs::path file_;
  std::uintmax_t offset_ = 0;
  int ino_ = -1;
  std::atomic<bool> done_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<steady::time_point> stamps_;
  double last_x_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: move_probe B_DESK COUNT PERIOD_US (A's desk from PONDREL_SIM_DIR)\n");
    return 2;
  }
  const fs::path posted = fs::path(argv[1]) / pondrel::platform::sim::kPostedFile;
  const int count = std::atoi(argv[2]);
  const auto period = std::chrono::microseconds(std::atoi(argv[3]));
  if (count <= 0 || count % 2 != 0 || period.count() <= 0) {
    std::fprintf(stderr, "move_probe: COUNT (even) and PERIOD_US are positive numbers\n");
    return 2;
  }
  PostedWatch watch(posted);
  const double start_x = watch.last_x();
  if (!watch.start()) {
    std::fprintf(stderr, "move_probe: can't watch %s\n", posted.c_str());
    return 1;
  }
  std::vector<steady::time_point> fed;
  auto next = steady::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    fed.push_back(steady::now());
    if (pondrel::sim_cli::run_cli({"move-by", i % 2 == 0 ? "3" : "-3", "0"}) != 0) return 1;
  }
  // What is still on its way gets a second to land.
  const auto deadline = steady::now() + std::chrono::seconds(1);
  while (watch.stamps().size() < fed.size() && steady::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  watch.stop();
  const auto seen = watch.stamps();
  std::vector<double> us;
  for (std::size_t i = 0; i < seen.size() && i < fed.size(); ++i)
    us.push_back(std::chrono::duration<double, std::micro>(seen[i] - fed[i]).count());
  const auto s = pondrel::bench::summarise(us);
  std::printf("moves %zu posted %zu drift_px %.0f p50_us %.0f p99_us %.0f max_us %.0f\n", fed.size(), seen.size(),
              watch.last_x() - start_x, s.p50_us, s.p99_us, s.max_us);
  return 0;
}
