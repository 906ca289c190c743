#include "common/channel.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace pondrel::channel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedTellsFullFromClosedAndKeepsOrder) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.free_slots(), 2u);
  EXPECT_TRUE(tx.try_send(1).ok());
  EXPECT_TRUE(tx.try_send(2).ok());
  auto full = tx.try_send(3);
  EXPECT_EQ(full.status, SendStatus::Full);
  EXPECT_EQ(full.unsent, 3);
  EXPECT_EQ(tx.send_blocking_for(3, 5ms).status, SendStatus::TimedOut);
  EXPECT_EQ(rx.try_recv().item, 1);
  EXPECT_EQ(rx.try_recv().item, 2);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  rx.close();
  auto closed = tx.try_send(4);
  EXPECT_EQ(closed.status, SendStatus::Closed);
  EXPECT_EQ(closed.unsent, 4);
}

TEST(Channel, ClosesForTheReceiverWhenTheLastSenderGoesAfterDraining) {
  auto [tx, rx] = make_channel<int>(0);
  auto tx2 = tx;
  tx.try_send(7);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().item, 7);
  EXPECT_EQ(rx.recv_blocking_for(1ms).status, RecvStatus::TimedOut);
  std::thread t([s = std::move(tx2)]() mutable {
    s.send_blocking(8);
    // s goes out of scope here: the channel closes
  });
  EXPECT_EQ(rx.recv_blocking(), 8);
  EXPECT_EQ(rx.recv_blocking(), std::nullopt);
  t.join();
}

TEST(Channel, BlockingSendWaitsForRoom) {
  auto [tx, rx] = make_channel<int>(1);
  tx.try_send(1);
  std::thread t([&rx] {
    std::this_thread::sleep_for(20ms);
    rx.recv_blocking();
  });
  EXPECT_TRUE(tx.send_blocking_for(2, 5s).ok());
  t.join();
  EXPECT_EQ(rx.try_recv().item, 2);
}

TEST(Channel, CoroutinesReceiveFromThreadsAndSendWithTimeLimit) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>(1);
  auto [back_tx, back_rx] = make_channel<int>(1);
  std::vector<int> got;
  SendStatus timed = SendStatus::Sent;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto v = co_await rx.async_recv()) got.push_back(*v);
        // The peer channel is full and nobody reads it: the limit applies.
        co_await back_tx.async_send(1);
        auto r = co_await back_tx.async_send(2, 20ms);
        timed = r.status;
      },
      asio::detached);
  std::thread producer([s = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) s.send_blocking(i);
  });
  io.run();
  producer.join();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(timed, SendStatus::TimedOut);
  EXPECT_EQ(back_rx.try_recv().item, 1);
}

TEST(Channel, AsyncReceiveTimesOut) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>(0);
  RecvStatus status = RecvStatus::Item;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { status = (co_await rx.async_recv_for(10ms)).status; },
      asio::detached);
  io.run();
  EXPECT_EQ(status, RecvStatus::TimedOut);
}

}  // namespace
}  // namespace pondrel::channel
