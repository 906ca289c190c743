#include "common/channel.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <thread>
#include <vector>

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

TEST(Channel, ABatchTakesWhatIsQueuedInOrderUpToItsSize) {
  auto [tx, rx] = make_channel<int>(4);
  std::vector<int> got;
  EXPECT_EQ(rx.recv_batch_for(got, 8, 1ms), RecvStatus::TimedOut);
  EXPECT_TRUE(got.empty());
  for (int i = 1; i <= 4; ++i) tx.try_send(i);
  EXPECT_EQ(rx.recv_batch_for(got, 3, 1s), RecvStatus::Item);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
  // The take made room for a sender at once.
  EXPECT_EQ(tx.free_slots(), 3u);
  std::thread later([s = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    s.send_blocking(5);
  });
  got.clear();
  EXPECT_EQ(rx.recv_batch_for(got, 8, 5s), RecvStatus::Item);
  EXPECT_EQ(got, (std::vector<int>{4}));
  got.clear();
  EXPECT_EQ(rx.recv_batch_for(got, 8, 5s), RecvStatus::Item);
  EXPECT_EQ(got, (std::vector<int>{5}));
  later.join();
  // The last sender went: closed once drained.
  EXPECT_EQ(rx.recv_batch_for(got, 8, 5s), RecvStatus::Closed);
}

// Runs of items move in one step each way: as many as fit go in, in
// order, the rest stay with the caller; a take without waiting hands over
// at most what was asked; a coroutine sends a longer run by waiting for
// room between parts.
TEST(Channel, RunsOfItemsGoInAndComeOutInOrder) {
  auto [tx, rx] = make_channel<int>(3);
  std::deque<int> run{1, 2, 3, 4, 5};
  EXPECT_EQ(tx.try_send_front(run), SendStatus::Full);
  EXPECT_EQ(run, (std::deque<int>{4, 5}));
  std::vector<int> got;
  EXPECT_EQ(rx.try_recv_batch(got, 2), RecvStatus::Item);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
  EXPECT_EQ(tx.free_slots(), 2u);
  EXPECT_EQ(tx.try_send_front(run), SendStatus::Sent);
  EXPECT_TRUE(run.empty());
  got.clear();
  EXPECT_EQ(rx.try_recv_batch(got, 8), RecvStatus::Item);
  EXPECT_EQ(got, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(rx.try_recv_batch(got, 8), RecvStatus::Empty);

  asio::io_context io;
  std::deque<int> longer{10, 11, 12, 13, 14, 15, 16};
  bool all_sent = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        all_sent = co_await tx.async_send_all(longer);
        tx = Sender<int>();  // the last sender: the receiver sees the end
      },
      asio::detached);
  std::thread draining([&] {
    std::vector<int> out;
    while (rx.recv_batch_for(out, 2, 5s) == RecvStatus::Item) {}
    got = std::move(out);
  });
  io.run();
  draining.join();
  EXPECT_TRUE(all_sent);
  EXPECT_TRUE(longer.empty());
  EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
  std::deque<int> late{1};
  EXPECT_EQ(tx.try_send_front(late), SendStatus::Closed);
}

TEST(Channel, ASendWaitingForRoomEndsWhenItsStopFires) {
  auto [tx, rx] = make_channel<int>(1);
  CancelSignal stop;
  EXPECT_TRUE(tx.send_blocking_unless(1, stop).ok());
  std::thread firing([stop] {
    std::this_thread::sleep_for(20ms);
    stop.fire();
  });
  const auto started = std::chrono::steady_clock::now();
  auto r = tx.send_blocking_unless(2, stop);
  firing.join();
  EXPECT_EQ(r.status, SendStatus::Canceled);
  EXPECT_EQ(r.unsent, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A fired stop sends nothing more, room or not.
  EXPECT_EQ(rx.try_recv().item, 1);
  EXPECT_EQ(tx.send_blocking_unless(3, stop).status, SendStatus::Canceled);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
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

// A producer that keeps places free for others waits for several to be
// free: it wakes as the receiver takes the item that makes the room, not
// at its deadline, and gives up at the deadline or when the channel closes.
TEST(Channel, WaitingForRoomWakesWithTheTakeThatMakesIt) {
  asio::io_context io;
  auto [tx, rx] = make_channel<int>(4);
  for (int i = 0; i < 4; ++i) tx.try_send(i);
  std::optional<bool> roomy, short_of_room, closed;
  std::chrono::steady_clock::duration took{};
  // Timed from before the receiver starts: on a loaded machine the wait
  // itself may begin after both takes.
  const auto start = std::chrono::steady_clock::now();
  asio::co_spawn(
      io,
      [&, tx = tx]() mutable -> asio::awaitable<void> {
        roomy = co_await tx.async_wait_room(2, start + 10s);
        took = std::chrono::steady_clock::now() - start;
        short_of_room = co_await tx.async_wait_room(4, std::chrono::steady_clock::now() + 20ms);
        closed = co_await tx.async_wait_room(4);
      },
      asio::detached);
  std::thread receiver([&rx] {
    std::this_thread::sleep_for(20ms);
    rx.try_recv();  // one free: not yet enough
    std::this_thread::sleep_for(20ms);
    rx.try_recv();  // two free
    std::this_thread::sleep_for(200ms);
    rx.close();
  });
  io.run();
  receiver.join();
  EXPECT_EQ(roomy, true);
  EXPECT_GE(took, 40ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(short_of_room, false);
  EXPECT_EQ(closed, false);
}

// A receiver gathering a run hears of lazy pushes only once the run is
// queued, or takes what is there at its limit; any other push wakes it at
// once, as does one that was queued before it began to wait.
TEST(Channel, AGatheringReceiverWakesForARunOrAnEagerPush) {
  struct Case {
    const char* name;
    std::size_t run;
    bool eager_before;  // pushed with try_send before the wait
    int lazy_before;    // then this many with try_send_lazy
    int lazy_after;     // during the wait
    bool eager_after;
    std::chrono::milliseconds limit;
    bool early;  // woken well before the limit
  };
  const Case cases[] = {
      {"lazy items short of the run wait for the limit", 3, false, 1, 1, false, 60ms, false},
      {"the run's last lazy item wakes it", 3, false, 1, 2, false, 10s, true},
      {"an eager push wakes it", 3, false, 1, 0, true, 10s, true},
      {"an eager item queued before the wait is taken at once", 3, true, 1, 0, false, 10s, true},
      {"a receiver that does not gather hears every push", 0, false, 0, 1, false, 10s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto [tx, rx] = make_channel<int>(8);
    int next = 0;
    if (c.eager_before) tx.try_send(next++);
    for (int i = 0; i < c.lazy_before; ++i) tx.try_send_lazy(next++);
    RecvResult<int> got;
    std::chrono::steady_clock::duration took{};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          const auto start = std::chrono::steady_clock::now();
          got = co_await rx.async_recv_gathering(c.run, c.limit);
          took = std::chrono::steady_clock::now() - start;
        },
        asio::detached);
    std::thread producer([&, first = next, tx = tx]() mutable {
      std::this_thread::sleep_for(20ms);
      int n = first;
      for (int i = 0; i < c.lazy_after; ++i) tx.try_send_lazy(n++);
      if (c.eager_after) tx.try_send(n++);
    });
    io.run();
    producer.join();
    EXPECT_EQ(got.status, RecvStatus::Item);
    EXPECT_EQ(got.item, 0);
    if (c.early)
      EXPECT_LT(took, 5s);
    else
      EXPECT_GE(took, c.limit);
  }
}

// A runtime torn down while coroutines wait on a channel leaves nothing of
// theirs behind: a send, a release or a take afterwards must not wake what
// went with the runtime (a core's stop destroys its runtime before the
// network state that holds the senders).
TEST(Channel, WaitersOfARuntimeThatIsGoneAreNotWoken) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1).ok());
  auto [tx2, rx2] = make_channel<int>(0);
  {
    asio::io_context io;
    asio::co_spawn(io, [&rx2]() -> asio::awaitable<void> { (void)co_await rx2.async_recv(); }, asio::detached);
    asio::co_spawn(io, [&tx]() -> asio::awaitable<void> { (void)co_await tx.async_send(2); }, asio::detached);
    asio::co_spawn(io, [&tx]() -> asio::awaitable<void> { (void)co_await tx.async_wait_room(1); }, asio::detached);
    io.run_for(20ms);
  }
  EXPECT_TRUE(tx2.try_send(3).ok());
  { auto gone = std::move(tx2); }
  EXPECT_EQ(rx.try_recv().item, 1);
  EXPECT_EQ(rx2.try_recv().item, 3);
}

// A runtime destroyed with tasks still waiting destroys them one after the
// other; one that holds the last sender of another's channel releases it
// after asio has already abandoned that other's wait. The core's stop ends
// this way (its network state is released from a suspended task).
asio::awaitable<void> wait_for_one(Receiver<int> rx) { (void)co_await rx.async_recv(); }
asio::awaitable<void> hold_sender_while_waiting(Sender<int> held, Receiver<int> rx) {
  (void)co_await rx.async_recv();
  (void)held;
}

TEST(Channel, ARuntimeTornDownWithTasksWaitingWakesNothingOfIt) {
  auto [keep_open, waited_on] = make_channel<int>(0);
  {
    asio::io_context io;
    auto [last_sender, first_waits] = make_channel<int>(0);
    // The first task's wait is the older one, so asio abandons it first and
    // destroys the second task (the last sender's holder) before it.
    asio::co_spawn(io, wait_for_one(std::move(first_waits)), asio::detached);
    io.run_for(5ms);
    asio::co_spawn(io, hold_sender_while_waiting(std::move(last_sender), std::move(waited_on)), asio::detached);
    io.run_for(20ms);
    begin_runtime_teardown(io);
  }
  // Its receiver went with the runtime.
  EXPECT_EQ(keep_open.try_send(1).status, SendStatus::Closed);
}

}  // namespace
}  // namespace pondrel::channel
