#pragma once
// The core's asynchronous runtime: one io_context run by worker threads
// named "pondrel-core", driving one main task to completion.
#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>

#include "common/error.hpp"

namespace pondrel::core {

using MainTask = std::function<asio::awaitable<Result<void>>()>;

// The workers when nothing says otherwise. The core's tasks mostly hand
// work to one another, and every worker beyond one only adds threads to wake
// and to wait for: one per processor made each hand-off several times dearer
// and a large clipboard copy slower, and two measured slower than one for
// input and woke more often when idle. One is enough because nothing slow
// runs on the runtime: the tick's device listing and status write have a
// thread of their own, as do the clipboard worker, injection and routing.
inline constexpr std::size_t kDefaultWorkerThreads = 1;

// PONDREL_WORKER_THREADS when it is a positive number, else
// kDefaultWorkerThreads.
std::size_t runtime_worker_count();

// Runs main on a fresh runtime with that many workers and returns its
// result; the runtime and every task still on it are dropped before the
// return. A runtime that can't be built fails with
// "failed to start core runtime: <reason>".
Result<void> run_runtime(const MainTask& main, std::size_t workers);

// run_runtime with core_main and runtime_worker_count().
Result<void> run_core_runtime();

}  // namespace pondrel::core
