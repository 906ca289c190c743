#pragma once
// One whole network operation bounded in time: when the limit passes first
// the operation is abandoned and the result is a "timed out" error with the
// caller's text.
#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <string>

#include "common/error.hpp"

namespace pondrel::peer_link {

template <class T>
asio::awaitable<Result<T>> with_limit(asio::awaitable<Result<T>> op, std::chrono::milliseconds limit,
                                      std::string timeout_text) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto r = co_await (std::move(op) || timer.async_wait(asio::use_awaitable));
  if (r.index() == 1) co_return fail(ErrorKind::TimedOut, std::move(timeout_text));
  co_return std::move(std::get<0>(r));
}

}  // namespace pondrel::peer_link
