#pragma once
// A way past a channel while its consumer thread is idle. Each item that
// travels through the channel costs a wake of the consumer's thread, which
// on a machine whose cores sleep between events is the dearest step of a
// short path. When that thread is parked on an empty channel nothing could
// be handled before the producer's item anyway, so the producer may run the
// consumer's handling of the item itself.
//
// What a caller may rely on: the consumer holds the guard (hold()) while it
// handles whatever it took out of the channel, and says (done()) when those
// items are handled or merged into newer ones. A producer takes the
// shortcut only when it gets the guard without waiting and no item sent on
// the channel is still queued, held back or being handled; it queues under
// the guard otherwise. So a shortcut and the consumer's handling never run
// at once, an item queued while a shortcut runs is handled after it, and
// once anything is queued every item takes the queue until the consumer has
// drained it: the order is the one the channel alone gives. The producer
// never waits for the consumer: a busy one means the queue. Without an
// attached handler (the consumer's thread not running) everything is queued.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include "common/channel.hpp"

namespace pondrel::channel {

template <class T>
class IdleShortcut {
 public:
  // Handles one item as the consumer would; false leaves the item as it
  // was, and it takes the channel.
  using Handler = std::function<bool(T&)>;

  // Producer: handled at once when `may_skip` and the consumer is idle,
  // else sent on `tx` (which must be the consumer's channel).
  SendStatus send(Sender<T>& tx, T item, bool may_skip) {
    std::unique_lock lock(mu_, std::defer_lock);
    if (may_skip && lock.try_lock() && handler_ && queued_.load() == 0 && handler_(item)) return SendStatus::Sent;
    // Counted before it can be received, so a consumer that takes it is
    // never seen as idle.
    queued_.fetch_add(1);
    auto sent = tx.try_send(std::move(item));
    if (!sent.ok()) queued_.fetch_sub(1);
    return sent.status;
  }

  // Consumer: while its thread runs; the handler runs on producers' threads
  // under the guard.
  void attach(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }
  void detach() { attach({}); }
  // Whether a consumer is attached: a producer started with its consumer
  // can wait for it before timing anything.
  bool attached() {
    std::lock_guard lock(mu_);
    return static_cast<bool>(handler_);
  }

  // Consumer: held while it merges and handles what it took out.
  std::unique_lock<std::mutex> hold() { return std::unique_lock(mu_); }
  // Consumer, under hold(): `n` items taken out of the channel are done.
  void done(std::size_t n) { queued_.fetch_sub(n); }

 private:
  std::mutex mu_;
  Handler handler_;
  std::atomic<std::size_t> queued_{0};
};

}  // namespace pondrel::channel
