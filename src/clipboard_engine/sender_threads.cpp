#include "clipboard_engine/sender_threads.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pondrel::clipboard_engine {

struct SenderThreads::Pool {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;  // guarded by mutex
  std::size_t idle = 0;                    // guarded by mutex

  // Serves queued jobs until none came for kSenderThreadKeep.
  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      const bool got = ready.wait_for(lock, kSenderThreadKeep, [&] { return !jobs.empty(); });
      --idle;
      if (!got) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job held goes before the thread waits again
      lock.lock();
    }
  }
};

SenderThreads::SenderThreads() : pool_(std::make_shared<Pool>()) {}

bool SenderThreads::run(std::function<void()> job) {
  {
    std::lock_guard lock(pool_->mutex);
    // Each queued job has an idle thread of its own to take it.
    if (pool_->idle > pool_->jobs.size()) {
      pool_->jobs.push_back(std::move(job));
      pool_->ready.notify_one();
      return true;
    }
  }
  try {
    std::thread([pool = pool_, job = std::move(job)]() mutable {
      job();
      job = nullptr;
      pool->serve();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace pondrel::clipboard_engine
