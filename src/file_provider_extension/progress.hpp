#pragma once
// The progress object of one operation: a total fixed at creation, a
// completed count, and a cancel flag the system may set from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pondrel::file_provider_extension {

class Progress {
 public:
  explicit Progress(std::int64_t total) : total_(total) {}
  std::int64_t total() const { return total_; }
  std::int64_t completed() const { return completed_.load(); }
  bool cancelled() const { return cancelled_.load(); }
  void cancel() { cancelled_ = true; }
  void set_completed(std::int64_t n) {
    if (completed_.exchange(n) == n) return;
    std::lock_guard lock(m_);
    if (observer_) observer_(n, total_);
  }
  // Told of every change of the completed count.
  void observe(std::function<void(std::int64_t completed, std::int64_t total)> f) {
    std::lock_guard lock(m_);
    observer_ = std::move(f);
  }

 private:
  const std::int64_t total_;
  std::atomic<std::int64_t> completed_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex m_;
  std::function<void(std::int64_t, std::int64_t)> observer_;
};

}  // namespace pondrel::file_provider_extension
