#pragma once
// Threads for blocking jobs that each need a thread of their own at once (a
// file sender per request), kept a while after their job so that the next
// job takes an idle one instead of starting a thread: a paste that asks for
// thousands of small files one at a time would otherwise start and end a
// thread per file.
//
// What a caller may rely on: a job never waits behind another; it runs on
// an idle thread or, when none is idle, on a new one. A thread idle for
// kSenderThreadKeep ends.
#include <chrono>
#include <functional>

namespace pondrel::clipboard_engine {

inline constexpr std::chrono::seconds kSenderThreadKeep{10};

// False, and the job dropped, when no thread was idle and none could start.
bool run_on_sender_thread(std::function<void()> job);

}  // namespace pondrel::clipboard_engine
