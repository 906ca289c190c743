#include "common/idle_shortcut.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <optional>
#include <thread>
#include <vector>

namespace pondrel::channel {
namespace {

using namespace std::chrono_literals;

// A channel, its shortcut and what each way handled.
struct ShortcutBench {
  ShortcutBench() {
    auto [t, r] = make_channel<int>(0);
    tx = std::move(t);
    rx = std::move(r);
  }
  void attach(bool accepts = true) {
    shortcut.attach([this, accepts](int& item) {
      if (!accepts) return false;
      at_once.push_back(item);
      order.push_back(item);
      return true;
    });
  }
  // One step of a consumer that handles one item at a time.
  bool consume(std::chrono::milliseconds wait) {
    auto r = rx.recv_blocking_for(wait);
    if (r.status != RecvStatus::Item) return false;
    auto held = shortcut.hold();
    handled.push_back(*r.item);
    order.push_back(*r.item);
    shortcut.done(1);
    return true;
  }
  // A producer on another thread, as the guard is never taken twice by one.
  SendStatus send_from_elsewhere(int item, bool may_skip) {
    SendStatus status = SendStatus::Closed;
    std::thread([&] { status = shortcut.send(tx, item, may_skip); }).join();
    return status;
  }
  Sender<int> tx;
  Receiver<int> rx;
  IdleShortcut<int> shortcut;
  // Each way's items, and both in the order they were handled; all
  // written under the shortcut's guard.
  std::vector<int> at_once, handled, order;
};

TEST(IdleShortcut, TakenOnlyWhileTheConsumerIsIdleAndNothingIsQueued) {
  enum class Ahead { Nothing, Queued, TakenOutNotHandled };
  struct Case {
    const char* name;
    bool attached, accepts, may_skip, consumer_busy;
    Ahead ahead;
    bool at_once;
  };
  const Case cases[] = {
      {"idle, may skip: handled at once", true, true, true, false, Ahead::Nothing, true},
      {"no consumer thread attached: queued", false, true, true, false, Ahead::Nothing, false},
      {"the item may not skip: queued", true, true, false, false, Ahead::Nothing, false},
      {"the handler declines it: queued", true, false, true, false, Ahead::Nothing, false},
      {"the consumer is handling an item: queued", true, true, true, true, Ahead::Nothing, false},
      {"an item is queued ahead: queued behind it", true, true, true, false, Ahead::Queued, false},
      {"the consumer took an item out and has not handled it: queued", true, true, true, false,
       Ahead::TakenOutNotHandled, false},
  };
  for (const auto& c : cases) {
    ShortcutBench b;
    if (c.attached) b.attach(c.accepts);
    std::optional<int> taken;
    if (c.ahead != Ahead::Nothing) {
      ASSERT_EQ(b.shortcut.send(b.tx, 1, false), SendStatus::Sent) << c.name;
    }
    if (c.ahead == Ahead::TakenOutNotHandled) taken = b.rx.try_recv().item;
    std::unique_lock<std::mutex> busy;
    if (c.consumer_busy) busy = b.shortcut.hold();
    EXPECT_EQ(b.send_from_elsewhere(2, c.may_skip), SendStatus::Sent) << c.name;
    if (busy) busy.unlock();
    EXPECT_EQ(b.at_once, c.at_once ? std::vector<int>{2} : std::vector<int>{}) << c.name;
    if (taken) {
      auto held = b.shortcut.hold();
      b.handled.push_back(*taken);
      b.shortcut.done(1);
    }
    while (b.consume(0ms)) {
    }
    const std::vector<int> queued = c.ahead != Ahead::Nothing ? std::vector<int>{1, 2} : std::vector<int>{2};
    EXPECT_EQ(b.handled, c.at_once ? std::vector<int>{} : queued) << c.name;
    // Drained, the way is open again (to an attached, willing consumer).
    EXPECT_EQ(b.send_from_elsewhere(3, true), SendStatus::Sent) << c.name;
    EXPECT_EQ(!b.at_once.empty() && b.at_once.back() == 3, c.attached && c.accepts) << c.name;
  }
}

TEST(IdleShortcut, AQueueThatIsGoneClosesTheWayAndKeepsNoCount) {
  ShortcutBench b;
  b.attach();
  b.rx.close();
  EXPECT_EQ(b.shortcut.send(b.tx, 1, false), SendStatus::Closed);
  // The refused item was not counted as waiting: the shortcut stays open.
  EXPECT_EQ(b.shortcut.send(b.tx, 2, true), SendStatus::Sent);
  EXPECT_EQ(b.at_once, std::vector<int>{2});
}

// Two producers (two peer links, say) against a running consumer: each
// producer's items are handled once each, in its order, whichever way each
// item went.
TEST(IdleShortcut, EachProducersOrderIsKeptWhenBothWaysMix) {
  ShortcutBench b;
  b.attach();
  std::atomic<bool> running{true};
  std::thread consumer([&] {
    while (running) b.consume(5ms);
  });
  auto handled_all = [&](std::size_t count) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      auto held = b.shortcut.hold();
      if (b.order.size() == count) return;
      held.unlock();
      std::this_thread::sleep_for(1ms);
    }
  };
  constexpr int kPerProducer = 2000;
  constexpr int kRound = 32;
  std::atomic<std::size_t> sent{0};
  // Now and then both producers stop until the consumer has drained the
  // queue, so the next items meet an idle consumer however slow this
  // machine makes it; between those stops the two race.
  std::barrier meet(2, [&]() noexcept { handled_all(sent.load()); });
  auto produce = [&](int base) {
    for (int i = 0; i < kPerProducer; ++i) {
      if (i % kRound == 1) meet.arrive_and_wait();
      EXPECT_EQ(b.shortcut.send(b.tx, base + i, i % 3 != 0), SendStatus::Sent);
      sent.fetch_add(1);
    }
  };
  std::thread p1(produce, 0), p2(produce, 100'000);
  p1.join();
  p2.join();
  handled_all(2 * kPerProducer);
  running = false;
  consumer.join();

  ASSERT_EQ(b.order.size(), 2u * kPerProducer);
  std::vector<int> first, second;
  for (int item : b.order) (item < 100'000 ? first : second).push_back(item);
  for (int i = 0; i < kPerProducer; ++i) {
    ASSERT_EQ(first[i], i);
    ASSERT_EQ(second[i], 100'000 + i);
  }
  // Both ways were taken: every third item may not skip, and the first
  // item after each stop may and finds the consumer idle.
  EXPECT_FALSE(b.at_once.empty());
  EXPECT_FALSE(b.handled.empty());
}

}  // namespace
}  // namespace pondrel::channel
