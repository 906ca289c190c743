#include "core/core_main.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/signal_set.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>

#include "common/log.hpp"

namespace pondrel::core {

namespace {

const log::Logger kLog("pondrel::core");

}  // namespace

asio::awaitable<Result<void>> core_main() {
  auto executor = co_await asio::this_coro::executor;
  // Listening for SIGINT before anything is announced: whoever waits for
  // "runtime started" may interrupt at once.
  asio::signal_set interrupt(executor);
  std::error_code ec;
  interrupt.add(SIGINT, ec);
  if (ec) {
    kLog.warn("[core] ctrl-c signal handler failed: {}", ec.message());
  } else {
    kLog.info("[core] runtime started");
    auto [wait_ec, signal] = co_await interrupt.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)signal;
    if (wait_ec) kLog.warn("[core] ctrl-c signal handler failed: {}", wait_ec.message());
  }
  kLog.info("[core] runtime stopped");
  co_return Result<void>{};
}

}  // namespace pondrel::core
