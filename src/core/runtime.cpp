#include "core/runtime.hpp"

#include <pthread.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <charconv>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/channel.hpp"
#include "core/core_main.hpp"

namespace pondrel::core {

namespace {

constexpr const char* kWorkerName = "pondrel-core";

}  // namespace

std::size_t runtime_worker_count() {
  if (const char* v = std::getenv("PONDREL_WORKER_THREADS")) {
    std::string_view s(v);
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec == std::errc() && end == s.data() + s.size() && n > 0) return n;
  }
  return kDefaultWorkerThreads;
}

Result<void> run_runtime(const MainTask& main, std::size_t workers) {
  if (workers == 0) workers = 1;
  asio::io_context io(static_cast<int>(workers));
  std::mutex mu;
  std::optional<Result<void>> outcome;
  asio::co_spawn(io, main(), [&](std::exception_ptr error, Result<void> result) {
    {
      std::lock_guard lock(mu);
      if (error) {
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          outcome = fail(ErrorKind::Other, std::string("core task failed: ") + e.what());
        } catch (...) {
          outcome = fail(ErrorKind::Other, "core task failed");
        }
      } else {
        outcome = std::move(result);
      }
    }
    // Ending the main task ends the runtime: what is still queued is dropped.
    io.stop();
  });

  std::vector<std::thread> threads;
  std::optional<Error> start_error;
  try {
    threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
      threads.emplace_back([&io] {
        ::pthread_setname_np(::pthread_self(), kWorkerName);
        io.run();
      });
    }
  } catch (const std::system_error& e) {
    start_error = Error{ErrorKind::Other, std::string("failed to start core runtime: ") + e.what()};
    io.stop();
  }
  for (auto& t : threads) t.join();
  // The tasks still suspended are destroyed with the runtime; what they
  // release on the way must not wake anything of it.
  channel::begin_runtime_teardown(io);
  if (start_error) return unexpected(*start_error);

  std::lock_guard lock(mu);
  if (!outcome) return fail(ErrorKind::Other, "core task ended without a result");
  return *outcome;
}

Result<void> run_core_runtime() { return run_runtime(core_main, runtime_worker_count()); }

}  // namespace pondrel::core
