#pragma once
// For tests of code that must not wait on a FIFO planted in its path. Should
// the code block on it after all, a watchdog opens the FIFO's write end and
// closes it again, which releases the reader, so the test fails on the
// answer instead of hanging until the suite's time-out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace pondrel::testing {

inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs fn; true when it returned without the watchdog's help.
inline bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& fn) {
  using namespace std::chrono_literals;
  std::atomic<bool> done{false};
  std::atomic<bool> released{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    while (!done) {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        released = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(10ms);
    }
  });
  fn();
  done = true;
  watchdog.join();
  return !released;
}

}  // namespace pondrel::testing
