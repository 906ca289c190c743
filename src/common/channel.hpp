#pragma once
// The one channel kit of the core: a multi-producer, single-consumer queue,
// bounded (capacity > 0) or unbounded (capacity 0), usable from plain threads
// (blocking and timed operations) and from Asio coroutines (awaitable ones).
// The channel closes for the receiver when the last Sender is gone, and for
// senders when the Receiver is gone. A receiver's wait can also be cut short
// by a Nudge (it then reports Empty), so a task that waits on its channel can
// be woken for something else without polling.
#include <asio/experimental/as_tuple.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/cancel_signal.hpp"

namespace pondrel::channel {

enum class SendStatus { Sent, Full, Closed, TimedOut, Canceled };
enum class RecvStatus { Item, Empty, Closed, TimedOut };

template <class T>
struct SendResult {
  SendStatus status = SendStatus::Sent;
  std::optional<T> unsent;  // the value back when it was not sent
  bool ok() const { return status == SendStatus::Sent; }
};

template <class T>
struct RecvResult {
  RecvStatus status = RecvStatus::Empty;
  std::optional<T> item;
};

// Marks a runtime whose teardown has begun. Asio abandons the waits of a
// runtime's channels when it is destroyed but leaves each channel believing
// a waiter is there; the coroutines it destroys next can release the last
// sender of a channel, and a wake-up sent then would complete a wait that no
// longer exists. A runtime that ends with coroutines still suspended marks
// itself before it is destroyed, and wake-ups to its wakers are dropped:
// nothing of it runs again to receive them.
class RuntimeTeardown : public asio::execution_context::service {
 public:
  using key_type = RuntimeTeardown;
  static inline asio::execution_context::id id;
  explicit RuntimeTeardown(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}
  std::atomic<bool> begun{false};

 private:
  void shutdown() override {}
};

// Called after the runtime's threads have returned and before it is destroyed.
inline void begin_runtime_teardown(asio::execution_context& ctx) {
  asio::use_service<RuntimeTeardown>(ctx).begun.store(true);
}

// Wakes one waiting coroutine. A capacity-1 channel keeps a wake-up that
// arrives before the coroutine starts waiting, so none is lost.
using Waker = asio::experimental::concurrent_channel<void(asio::error_code, int)>;

// Every wake-up of a waker goes through here, so none reaches a runtime
// being torn down.
inline void wake_waker(Waker& waker) {
  auto& ctx = asio::query(waker.get_executor(), asio::execution::context);
  if (asio::has_service<RuntimeTeardown>(ctx) && asio::use_service<RuntimeTeardown>(ctx).begun.load()) return;
  waker.try_send(asio::error_code{}, 0);
}

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap) {}
  std::mutex mu;
  std::condition_variable items_cv;
  std::condition_variable room_cv;
  std::deque<T> queue;
  std::size_t capacity;  // 0 = unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
  bool nudged = false;  // the receiver's next wait returns at once
  // While a receiver gathers a run: the queue length at which a lazy push
  // wakes it (0: every push wakes it).
  std::size_t wake_at = 0;
  // How many items from the front reach back to the last push that woke the
  // receiver: a gathering receiver takes those at once.
  std::size_t eager_mark = 0;
  std::vector<std::shared_ptr<Waker>> item_wakers;
  std::vector<std::shared_ptr<Waker>> room_wakers;
  // Wakes of waiting threads owed by a change under the lock.
  bool items_owed = false;
  bool room_owed = false;
  // Items the receiver has taken, ever: a sender that saw the queue empty
  // can tell whether the receiver took something in the meantime, which it
  // may still be about to act on.
  std::uint64_t taken = 0;

  bool has_room() const { return capacity == 0 || queue.size() < capacity; }
  bool closed_for_receiver() const { return senders == 0; }

  static void wake(std::vector<std::shared_ptr<Waker>>& wakers) {
    for (auto& w : wakers) wake_waker(*w);
  }
  void notify_items() {
    eager_mark = queue.size();
    wake_receiver();
  }
  // A lazy push: a gathering receiver hears of it once its run is queued;
  // until then the item waits in the queue for the run or the limit.
  void notify_lazily() {
    if (wake_at != 0 && queue.size() >= wake_at) notify_items();
    else if (wake_at == 0) wake_receiver();
  }
  // The threads are woken by Locked once the lock is let go: a thread woken
  // while it is still held only blocks on it again, one more sleep and wake
  // per item. A coroutine's waker is woken here, under the lock, as before:
  // the waker lives no longer than its runtime, and the lock is what keeps a
  // waiting coroutine's runtime from ending under the wake.
  void wake_receiver() {
    items_owed = true;
    wake(item_wakers);
  }
  void notify_room() {
    room_owed = true;
    wake(room_wakers);
  }
  T pop_front() {
    T v = std::move(queue.front());
    queue.pop_front();
    if (eager_mark > 0) --eager_mark;
    ++taken;
    return v;
  }
  static void forget(std::vector<std::shared_ptr<Waker>>& wakers, const std::shared_ptr<Waker>& w) {
    for (auto it = wakers.begin(); it != wakers.end(); ++it)
      if (*it == w) {
        wakers.erase(it);
        return;
      }
  }
};

// A waker on one of a channel's lists while its coroutine waits. When the
// wait ends, the loop takes the waker off itself; this takes it off when the
// coroutine never resumes because its runtime was torn down with it
// suspended, so a later send or release cannot wake a channel whose
// runtime is gone.
template <class T>
struct ListedWaker {
  // Weak: a wait must not keep its channel alive longer than its ends do.
  std::weak_ptr<State<T>> state;
  std::vector<std::shared_ptr<Waker>> State<T>::*list;
  std::shared_ptr<Waker> waker;
  bool listed = false;  // changed under the state's mutex only

  void add_locked(State<T>& s) {
    (s.*list).push_back(waker);
    listed = true;
  }
  void remove_locked(State<T>& s) {
    if (!std::exchange(listed, false)) return;
    State<T>::forget(s.*list, waker);
  }
  ~ListedWaker() {
    if (!listed) return;
    if (auto s = state.lock()) {
      std::lock_guard lock(s->mu);
      remove_locked(*s);
    }
  }
};

// The state's lock, which wakes the threads a change under it owes once it
// is let go. Every caller keeps the state alive past the guard (it holds
// the shared state, or declares the guard after its own hold on it).
template <class T>
class Locked {
 public:
  explicit Locked(State<T>& s) : s_(s), lock_(s.mu) {}
  ~Locked() { unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  void unlock() {
    if (!lock_.owns_lock()) return;
    const bool items = std::exchange(s_.items_owed, false);
    const bool room = std::exchange(s_.room_owed, false);
    lock_.unlock();
    if (items) s_.items_cv.notify_all();
    if (room) s_.room_cv.notify_all();
  }

  // A caller about to sleep pays what it owes first, under the lock: a wake
  // held back across its own sleep could leave the other side asleep too.
  void wait(std::condition_variable& cv) {
    pay_now();
    cv.wait(lock_);
  }
  std::cv_status wait_until(std::condition_variable& cv, std::chrono::steady_clock::time_point deadline) {
    pay_now();
    return cv.wait_until(lock_, deadline);
  }

 private:
  void pay_now() {
    if (std::exchange(s_.items_owed, false)) s_.items_cv.notify_all();
    if (std::exchange(s_.room_owed, false)) s_.room_cv.notify_all();
  }
  State<T>& s_;
  std::unique_lock<std::mutex> lock_;
};

// Waits for a wake-up or the deadline, whichever comes first. The deadline
// is a timer that wakes the same waker, not a second operation raced against
// the first, and it is set once per operation (in `timer`, kept by the
// caller across its waits): an operation woken many times before its
// condition holds, like a producer waiting for headroom while the consumer
// takes one item after another, costs one timer entry, not one per wake.
// A wake-up left over in the waker only makes the caller look at its
// channel once more.
inline asio::awaitable<void> wait_for_wake(std::shared_ptr<Waker> waker,
                                           std::optional<std::chrono::steady_clock::time_point> deadline,
                                           std::optional<asio::steady_timer>& timer) {
  if (deadline && !timer) {
    timer.emplace(co_await asio::this_coro::executor, *deadline);
    timer->async_wait([waker](const asio::error_code& ec) {
      if (!ec) wake_waker(*waker);
    });
  }
  co_await waker->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& o) : s_(o.s_) { retain(); }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      release();
      s_ = o.s_;
      retain();
    }
    return *this;
  }
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { release(); }

  explicit operator bool() const { return s_ != nullptr; }

  // Never waits: tells a full queue from a closed one.
  SendResult<T> try_send(T value) { return try_push(std::move(value), false); }

  // try_send that, when the item went in, sets `through` to the number of
  // items the receiver will have taken (taken_count) once it has taken this
  // one: a sender can follow its own items through a queue it shares.
  SendResult<T> try_send_counted(T value, std::uint64_t& through) {
    if (!s_) return {SendStatus::Closed, std::move(value)};
    detail::Locked<T> lock(*s_);
    if (!s_->receiver_alive) return {SendStatus::Closed, std::move(value)};
    if (!s_->has_room()) return {SendStatus::Full, std::move(value)};
    s_->queue.push_back(std::move(value));
    s_->notify_items();
    through = s_->taken + s_->queue.size();
    return {};
  }
  // As made: 0 for an unbounded channel.
  std::size_t capacity() const { return s_ ? s_->capacity : 0; }
  // Items the receiver has taken, ever.
  std::uint64_t taken_count() const {
    if (!s_) return 0;
    detail::Locked<T> lock(*s_);
    return s_->taken;
  }
  // Waits until the receiver has taken `count` items in all; false when the
  // receiver is gone first.
  asio::awaitable<bool> async_wait_taken(std::uint64_t count) {
    if (!s_) co_return false;
    auto executor = co_await asio::this_coro::executor;
    detail::ListedWaker<T> w{s_, &detail::State<T>::room_wakers, std::make_shared<Waker>(executor, 1)};
    std::optional<asio::steady_timer> timer;
    for (;;) {
      {
        detail::Locked<T> lock(*s_);
        w.remove_locked(*s_);
        if (!s_->receiver_alive) co_return false;
        if (s_->taken >= count) co_return true;
        w.add_locked(*s_);
      }
      co_await detail::wait_for_wake(w.waker, std::nullopt, timer);
    }
  }

  // try_send for an item that may wait in the queue until a receiver
  // gathering a run (Receiver::async_recv_gathering) has a run's worth or
  // its limit passes; to a receiver that is not gathering it is try_send.
  SendResult<T> try_send_lazy(T value) { return try_push(std::move(value), true); }

  // Moves as many items from the front of `items` as there is room for,
  // under one lock and with one wake-up of the receiver: a burst read from
  // a socket costs the receiver one wake instead of one per item. Sent when
  // all went in, Full when some are left in `items`, Closed when none can.
  template <class Items>
  SendStatus try_send_front(Items& items) {
    if (!s_) return SendStatus::Closed;
    detail::Locked<T> lock(*s_);
    if (!s_->receiver_alive) return SendStatus::Closed;
    bool moved = false;
    while (!items.empty() && s_->has_room()) {
      s_->queue.push_back(std::move(items.front()));
      items.pop_front();
      moved = true;
    }
    if (moved) s_->notify_items();
    return items.empty() ? SendStatus::Sent : SendStatus::Full;
  }

  // Waits for room (an unbounded channel never waits); fails when closed.
  SendResult<T> send_blocking(T value) { return send_until(std::move(value), std::nullopt); }
  SendResult<T> send_blocking_for(T value, std::chrono::steady_clock::duration limit) {
    return send_until(std::move(value), std::chrono::steady_clock::now() + limit);
  }

  // send_blocking that also ends, with Canceled, once `stop` is fired: a
  // sender told to stop while the queue is full hears of it at once, not
  // when room frees.
  SendResult<T> send_blocking_unless(T value, const CancelSignal& stop) {
    if (!s_) return {SendStatus::Closed, std::move(value)};
    {
      // The common case: room at once, and no wake-up to arrange.
      detail::Locked<T> lock(*s_);
      if (!s_->receiver_alive) return {SendStatus::Closed, std::move(value)};
      if (s_->has_room() && !stop.fired()) {
        s_->queue.push_back(std::move(value));
        s_->notify_items();
        return {};
      }
    }
    std::weak_ptr<detail::State<T>> weak = s_;
    const auto woken = stop.on_fire([weak] {
      if (auto s = weak.lock()) {
        // Taken and let go first: a sender that saw no stop is then already
        // asleep, and hears this.
        { std::lock_guard lock(s->mu); }
        s->room_cv.notify_all();
      }
    });
    detail::Locked<T> lock(*s_);
    for (;;) {
      if (!s_->receiver_alive) return {SendStatus::Closed, std::move(value)};
      if (stop.fired()) return {SendStatus::Canceled, std::move(value)};
      if (s_->has_room()) break;
      lock.wait(s_->room_cv);
    }
    s_->queue.push_back(std::move(value));
    s_->notify_items();
    return {};
  }

  // The awaitable form, optionally limited in time.
  asio::awaitable<SendResult<T>> async_send(
      T value, std::optional<std::chrono::steady_clock::duration> limit = std::nullopt) {
    if (!s_) co_return SendResult<T>{SendStatus::Closed, std::move(value)};
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
    // Not awaited inside the braces: GCC 12 loses such a temporary.
    auto executor = co_await asio::this_coro::executor;
    detail::ListedWaker<T> w{s_, &detail::State<T>::room_wakers, std::make_shared<Waker>(executor, 1)};
    std::optional<asio::steady_timer> timer;  // the deadline's, once armed
    for (;;) {
      {
        detail::Locked<T> lock(*s_);
        w.remove_locked(*s_);
        if (!s_->receiver_alive) co_return SendResult<T>{SendStatus::Closed, std::move(value)};
        if (s_->has_room()) {
          s_->queue.push_back(std::move(value));
          s_->notify_items();
          co_return SendResult<T>{};
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
          co_return SendResult<T>{SendStatus::TimedOut, std::move(value)};
        w.add_locked(*s_);
      }
      co_await detail::wait_for_wake(w.waker, deadline, timer);
    }
  }

  // Sends every item of `items` in order, as many at a time as there is
  // room for, waiting for room in between; `items` is left empty. False
  // once the channel is closed (what was not sent is then dropped).
  template <class Items>
  asio::awaitable<bool> async_send_all(Items& items) {
    for (;;) {
      const SendStatus status = try_send_front(items);
      if (status == SendStatus::Sent) co_return true;
      if (status == SendStatus::Closed) {
        items.clear();
        co_return false;
      }
      auto value = std::move(items.front());
      items.pop_front();
      // Named first: g++ 12 mishandles temporaries inside a co_await expression.
      auto sent = co_await async_send(std::move(value));
      if (!sent.ok()) {
        items.clear();
        co_return false;
      }
    }
  }

  // Waits until at least `wanted` places are free (true), or the channel
  // closes or the deadline passes first (false). Woken by every item the
  // receiver takes, so a producer that keeps room for others waits exactly
  // as long as the queue stays fuller than it allows.
  asio::awaitable<bool> async_wait_room(std::size_t wanted,
                                        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    if (!s_) co_return false;
    // Not awaited inside the braces: GCC 12 loses such a temporary.
    auto executor = co_await asio::this_coro::executor;
    detail::ListedWaker<T> w{s_, &detail::State<T>::room_wakers, std::make_shared<Waker>(executor, 1)};
    std::optional<asio::steady_timer> timer;  // the deadline's, once armed
    for (;;) {
      {
        detail::Locked<T> lock(*s_);
        w.remove_locked(*s_);
        if (!s_->receiver_alive) co_return false;
        if (s_->capacity == 0 || s_->capacity - s_->queue.size() >= wanted) co_return true;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) co_return false;
        w.add_locked(*s_);
      }
      co_await detail::wait_for_wake(w.waker, deadline, timer);
    }
  }

  // Items waiting right now.
  std::size_t queued() const {
    if (!s_) return 0;
    detail::Locked<T> lock(*s_);
    return s_->queue.size();
  }
  // Room left right now (unbounded: SIZE_MAX).
  std::size_t free_slots() const {
    if (!s_) return 0;
    detail::Locked<T> lock(*s_);
    if (s_->capacity == 0) return static_cast<std::size_t>(-1);
    return s_->capacity - s_->queue.size();
  }
  // Nothing queued and nothing taken since the receiver's taken_count() gave
  // `mark`: nothing sent before now is still on its way to the receiver.
  bool quiet_since(std::uint64_t mark) const {
    if (!s_) return false;
    detail::Locked<T> lock(*s_);
    return s_->queue.empty() && s_->taken == mark;
  }
  bool is_closed() const {
    if (!s_) return true;
    detail::Locked<T> lock(*s_);
    return !s_->receiver_alive;
  }
  // Two senders of one channel.
  bool same_channel(const Sender& o) const { return s_ == o.s_; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::State<T>> s) : s_(std::move(s)) {}

  SendResult<T> try_push(T value, bool lazy) {
    if (!s_) return {SendStatus::Closed, std::move(value)};
    detail::Locked<T> lock(*s_);
    if (!s_->receiver_alive) return {SendStatus::Closed, std::move(value)};
    if (!s_->has_room()) return {SendStatus::Full, std::move(value)};
    s_->queue.push_back(std::move(value));
    if (lazy)
      s_->notify_lazily();
    else
      s_->notify_items();
    return {};
  }
  SendResult<T> send_until(T value, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!s_) return {SendStatus::Closed, std::move(value)};
    detail::Locked<T> lock(*s_);
    for (;;) {
      if (!s_->receiver_alive) return {SendStatus::Closed, std::move(value)};
      if (s_->has_room()) break;
      if (deadline) {
        if (lock.wait_until(s_->room_cv, *deadline) == std::cv_status::timeout && !s_->has_room() &&
            s_->receiver_alive)
          return {SendStatus::TimedOut, std::move(value)};
      } else {
        lock.wait(s_->room_cv);
      }
    }
    s_->queue.push_back(std::move(value));
    s_->notify_items();
    return {};
  }
  void retain() {
    if (!s_) return;
    detail::Locked<T> lock(*s_);
    ++s_->senders;
  }
  void release() {
    if (!s_) return;
    {
      detail::Locked<T> lock(*s_);
      if (--s_->senders == 0) s_->notify_items();
    }
    s_.reset();
  }
  std::shared_ptr<detail::State<T>> s_;
};

// Cuts the receiver's current wait short, or the next one when it isn't
// waiting; safe from any thread. It keeps nothing alive: after the channel is
// gone a nudge does nothing.
template <class T>
class Nudge {
 public:
  Nudge() = default;
  void operator()() const {
    auto s = s_.lock();
    if (!s) return;
    detail::Locked<T> lock(*s);
    s->nudged = true;
    s->notify_items();
  }

 private:
  friend class Receiver<T>;
  explicit Nudge(std::weak_ptr<detail::State<T>> s) : s_(std::move(s)) {}
  std::weak_ptr<detail::State<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  explicit operator bool() const { return s_ != nullptr; }

  // For a sender's quiet_since().
  std::uint64_t taken_count() const {
    if (!s_) return 0;
    detail::Locked<T> lock(*s_);
    return s_->taken;
  }

  RecvResult<T> try_recv() {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    detail::Locked<T> lock(*s_);
    return take_locked();
  }

  // Up to `most` queued items appended to `out` without waiting, with one
  // wake-up of waiting senders for all of them: a producer that filled the
  // queue is woken once per take, not once per item. Item when some were
  // taken; else Closed or Empty.
  template <class Out>
  RecvStatus try_recv_batch(Out& out, std::size_t most) {
    if (!s_) return RecvStatus::Closed;
    detail::Locked<T> lock(*s_);
    if (s_->queue.empty()) return s_->closed_for_receiver() ? RecvStatus::Closed : RecvStatus::Empty;
    for (std::size_t n = 0; n < most && !s_->queue.empty(); ++n) out.push_back(s_->pop_front());
    s_->notify_room();
    return RecvStatus::Item;
  }

  // Waits for an item; nothing when the channel is closed and drained.
  std::optional<T> recv_blocking() {
    for (;;) {
      auto r = recv_until(std::nullopt);
      if (r.status != RecvStatus::Empty) return std::move(r.item);
    }
  }
  RecvResult<T> recv_blocking_for(std::chrono::steady_clock::duration limit) {
    return recv_until(std::chrono::steady_clock::now() + limit);
  }

  // Up to `most` queued items at once, appended to `out` in order, waiting up
  // to `limit` while none is queued: a consumer that keeps up is woken once
  // per burst instead of once per item, and waiting senders once per take.
  // Item when some were taken; else Closed, TimedOut or Empty (nudged).
  template <class Out>
  RecvStatus recv_batch_for(Out& out, std::size_t most, std::chrono::steady_clock::duration limit) {
    if (!s_) return RecvStatus::Closed;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    detail::Locked<T> lock(*s_);
    for (;;) {
      if (!s_->queue.empty()) {
        for (std::size_t n = 0; n < most && !s_->queue.empty(); ++n) out.push_back(s_->pop_front());
        s_->notify_room();
        return RecvStatus::Item;
      }
      if (s_->closed_for_receiver()) return RecvStatus::Closed;
      if (take_nudge_locked()) return RecvStatus::Empty;
      if (lock.wait_until(s_->items_cv, deadline) == std::cv_status::timeout && s_->queue.empty())
        return s_->closed_for_receiver() ? RecvStatus::Closed : RecvStatus::TimedOut;
    }
  }

  // Nothing once the channel is closed and drained; nudges are slept through.
  asio::awaitable<std::optional<T>> async_recv() {
    for (;;) {
      auto r = co_await async_recv_until(std::nullopt);
      if (r.status != RecvStatus::Empty) co_return std::move(r.item);
    }
  }
  // An item, Closed, or Empty when nudged.
  asio::awaitable<RecvResult<T>> async_recv_or_nudge() { co_return co_await async_recv_until(std::nullopt); }
  asio::awaitable<RecvResult<T>> async_recv_for(std::chrono::steady_clock::duration limit) {
    co_return co_await async_recv_until(std::chrono::steady_clock::now() + limit);
  }
  // async_recv_for for a receiver that would rather take a run than one
  // item: lazy pushes (Sender::try_send_lazy) wake it only once `run` items
  // are queued, and what they queued is taken when the limit passes. Any
  // other push, a nudge or the channel closing wakes it at once, and an
  // item such a push queued before the wait is taken at once.
  asio::awaitable<RecvResult<T>> async_recv_gathering(std::size_t run, std::chrono::steady_clock::duration limit) {
    co_return co_await async_recv_until(std::chrono::steady_clock::now() + limit, run);
  }

  std::size_t size() const {
    if (!s_) return 0;
    detail::Locked<T> lock(*s_);
    return s_->queue.size();
  }

  // Waits report Empty when nudged (an item waiting is still taken first).
  Nudge<T> nudge_handle() const { return Nudge<T>(s_); }

  // Closes like close() but hands back what was still queued, in order, in
  // the same step: a sender either got its item in here or sees Closed.
  std::deque<T> close_and_take() {
    std::deque<T> rest;
    if (!s_) return rest;
    {
      detail::Locked<T> lock(*s_);
      rest.swap(s_->queue);
      s_->eager_mark = 0;
      shut_locked();
    }
    s_.reset();
    return rest;
  }

  // Drops the receiving end: later sends fail with Closed.
  void close() {
    if (!s_) return;
    {
      detail::Locked<T> lock(*s_);
      s_->queue.clear();
      s_->eager_mark = 0;
      shut_locked();
    }
    s_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::State<T>> s) : s_(std::move(s)) {}

  void shut_locked() {
    s_->receiver_alive = false;
    // Nobody waits for items any more; a waker left here could be woken
    // after its runtime has shut down.
    s_->item_wakers.clear();
    s_->notify_room();
  }

  RecvResult<T> take_locked() {
    if (!s_->queue.empty()) {
      RecvResult<T> r{RecvStatus::Item, s_->pop_front()};
      s_->notify_room();
      return r;
    }
    return {s_->closed_for_receiver() ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
  }

  RecvResult<T> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!s_) return {RecvStatus::Closed, std::nullopt};
    detail::Locked<T> lock(*s_);
    for (;;) {
      auto r = take_locked();
      if (r.status != RecvStatus::Empty || take_nudge_locked()) return r;
      if (deadline) {
        if (lock.wait_until(s_->items_cv, *deadline) == std::cv_status::timeout) {
          auto again = take_locked();
          if (again.status == RecvStatus::Empty) again.status = RecvStatus::TimedOut;
          return again;
        }
      } else {
        lock.wait(s_->items_cv);
      }
    }
  }

  asio::awaitable<RecvResult<T>> async_recv_until(std::optional<std::chrono::steady_clock::time_point> deadline,
                                                  std::size_t gather = 0) {
    if (!s_) co_return RecvResult<T>{RecvStatus::Closed, std::nullopt};
    // Not awaited inside the braces: GCC 12 loses such a temporary.
    auto executor = co_await asio::this_coro::executor;
    detail::ListedWaker<T> w{s_, &detail::State<T>::item_wakers, std::make_shared<Waker>(executor, 1)};
    std::optional<asio::steady_timer> timer;  // the deadline's, once armed
    for (;;) {
      {
        detail::Locked<T> lock(*s_);
        w.remove_locked(*s_);
        s_->wake_at = 0;
        const bool late = deadline && std::chrono::steady_clock::now() >= *deadline;
        if (gather == 0 || late || s_->eager_mark > 0 || s_->queue.size() >= gather || s_->nudged ||
            s_->closed_for_receiver()) {
          auto r = take_locked();
          if (r.status != RecvStatus::Empty || take_nudge_locked()) co_return r;
        }
        if (late) co_return RecvResult<T>{RecvStatus::TimedOut, std::nullopt};
        s_->wake_at = gather;
        w.add_locked(*s_);
      }
      co_await detail::wait_for_wake(w.waker, deadline, timer);
    }
  }

  bool take_nudge_locked() {
    if (!s_->nudged) return false;
    s_->nudged = false;
    return true;
  }

  std::shared_ptr<detail::State<T>> s_;
};

// capacity 0 makes an unbounded channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::State<T>>(capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

// The next item of a thread that merges ahead: one an earlier merge held
// back comes first, else one received within the limit.
template <class T>
RecvResult<T> take_next(std::deque<T>& held, Receiver<T>& rx, std::chrono::steady_clock::duration limit) {
  if (held.empty()) return rx.recv_blocking_for(limit);
  RecvResult<T> r{RecvStatus::Item, std::move(held.front())};
  held.pop_front();
  return r;
}

}  // namespace pondrel::channel
