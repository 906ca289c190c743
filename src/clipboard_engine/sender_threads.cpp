#include "clipboard_engine/sender_threads.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pondrel::clipboard_engine {

namespace {

class SenderThreads {
 public:
  bool run(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      // Each queued job has an idle thread of its own to take it.
      if (idle_ > jobs_.size()) {
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
      }
    }
    try {
      std::thread([this, job = std::move(job)]() mutable {
        job();
        job = nullptr;
        serve();
      }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = ready_.wait_for(lock, kSenderThreadKeep, [&] { return !jobs_.empty(); });
      --idle_;
      if (!got) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job held goes before the thread waits again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  std::size_t idle_ = 0;                    // guarded by mutex_
};

// Never destroyed: idle threads may still wait on it when the process exits.
SenderThreads& sender_threads() {
  static auto* threads = new SenderThreads;
  return *threads;
}

}  // namespace

bool run_on_sender_thread(std::function<void()> job) { return sender_threads().run(std::move(job)); }

}  // namespace pondrel::clipboard_engine
