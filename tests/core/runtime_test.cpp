#include <pthread.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/runtime.hpp"

namespace pondrel::core {
namespace {

std::string thread_name() {
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(CoreRuntime, MainTaskRunsOnNamedWorkersAndItsResultComesBack) {
  std::string seen;
  auto ok = run_runtime(
      [&]() -> asio::awaitable<Result<void>> {
        seen = thread_name();
        co_return Result<void>{};
      },
      2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, "pondrel-core");

  auto failed = run_runtime(
      []() -> asio::awaitable<Result<void>> { co_return fail(ErrorKind::InvalidData, "layout unreadable"); }, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "layout unreadable");
}

TEST(CoreRuntime, EndingTheMainTaskDropsWhatStillWaits) {
  // A task that would wait for an hour must not keep the runtime alive.
  auto start = std::chrono::steady_clock::now();
  auto ok = run_runtime(
      []() -> asio::awaitable<Result<void>> {
        auto executor = co_await asio::this_coro::executor;
        auto timer = std::make_shared<asio::steady_timer>(executor, std::chrono::hours(1));
        timer->async_wait([timer](std::error_code) {});
        co_return Result<void>{};
      },
      2);
  EXPECT_TRUE(ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(CoreRuntime, WorkerCountComesFromTheEnvironmentWhenItIsAPositiveNumber) {
  struct Case {
    const char* value;
    bool taken;
  };
  const Case cases[] = {{"3", true}, {"0", false}, {"-2", false}, {"four", false}, {"2x", false}};
  for (const auto& c : cases) {
    ::setenv("PONDREL_WORKER_THREADS", c.value, 1);
    if (c.taken) {
      EXPECT_EQ(runtime_worker_count(), 3u) << c.value;
    } else {
      EXPECT_EQ(runtime_worker_count(), kDefaultWorkerThreads) << c.value;
    }
  }
  ::unsetenv("PONDREL_WORKER_THREADS");
}

}  // namespace
}  // namespace pondrel::core
