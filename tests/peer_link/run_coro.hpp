#pragma once
// Runs one coroutine to completion on a private io_context.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <utility>

namespace pondrel::test {

template <class Aw>
auto run_coro(Aw aw) {
  asio::io_context io;
  auto fut = asio::co_spawn(io, std::move(aw), asio::use_future);
  io.run();
  return fut.get();
}

}  // namespace pondrel::test
