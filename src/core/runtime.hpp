#pragma once
// The core's asynchronous runtime: one io_context run by worker threads
// named "pondrel-core", driving one main task to completion.
#include <asio/awaitable.hpp>

#include <cstddef>
#include <functional>

#include "common/error.hpp"

namespace pondrel::core {

using MainTask = std::function<asio::awaitable<Result<void>>()>;

// PONDREL_WORKER_THREADS when it is a positive number, else the number of
// processors (at least 1).
std::size_t runtime_worker_count();

// Runs main on a fresh runtime with that many workers and returns its
// result; the runtime and every task still on it are dropped before the
// return. A runtime that can't be built fails with
// "failed to start core runtime: <reason>".
Result<void> run_runtime(const MainTask& main, std::size_t workers);

// run_runtime with core_main and runtime_worker_count().
Result<void> run_core_runtime();

}  // namespace pondrel::core
