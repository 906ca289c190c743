#pragma once
// Threads for blocking jobs that each need a thread of their own at once (a
// file sender per request), kept a while after their job so that the next
// job takes an idle one instead of starting a thread: a paste that asks for
// thousands of small files one at a time would otherwise start and end a
// thread per file. The clipboard's record holds one pool for the core.
//
// What a caller may rely on: a job never waits behind another; it runs on
// an idle thread or, when none is idle, on a new one. A thread idle for
// kSenderThreadKeep ends. The threads keep what they serve alive, so the
// pool may go while some of them still wait.
#include <chrono>
#include <functional>
#include <memory>

namespace pondrel::clipboard_engine {

inline constexpr std::chrono::seconds kSenderThreadKeep{10};

class SenderThreads {
 public:
  SenderThreads();
  SenderThreads(const SenderThreads&) = delete;
  SenderThreads& operator=(const SenderThreads&) = delete;

  // False, and the job dropped, when no thread was idle and none could start.
  bool run(std::function<void()> job);

 private:
  struct Pool;
  std::shared_ptr<Pool> pool_;
};

}  // namespace pondrel::clipboard_engine
