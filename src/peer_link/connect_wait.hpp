#pragma once
// A user's connect to an address the peer table holds a link to may come
// while that link is ending unseen: the peer closed it and this side has not
// read that yet, as on a machine that did not run for a while. Such a
// connect waits for the entry to leave the table and dials then
// (connect.hpp). This is the record of that wait, kept with the entry: the
// entry tells it once when it goes, and a later ask moves its end on, so an
// entry has one wait, and one waiting task, however often it is asked.
//
// Thread-safe. It wakes the waiting task through that task's waker, and only
// while the task holds the waker.
#include <chrono>
#include <memory>
#include <mutex>

#include "common/channel.hpp"

namespace pondrel::peer_link {

class ConnectWait {
 public:
  using steady = std::chrono::steady_clock;
  ConnectWait(steady::time_point end, std::weak_ptr<channel::Waker> waiter) : end_(end), waiter_(std::move(waiter)) {}

  // The entry went (removed, replaced or cleared).
  void left();
  // A later ask: the wait lasts until `end` at least.
  void extend_to(steady::time_point end);
  bool has_left() const;
  steady::time_point end() const;

 private:
  mutable std::mutex mutex_;
  bool left_ = false;
  steady::time_point end_;
  std::weak_ptr<channel::Waker> waiter_;
};

// How an entry holds its wait: the wait is told once the last entry holding
// it is gone (removed, replaced or cleared), as a LeaveNotice is run, and
// not when it is given back.
class HeldConnectWait {
 public:
  HeldConnectWait() = default;
  explicit HeldConnectWait(std::shared_ptr<ConnectWait> wait) : hold_(std::make_shared<Hold>(std::move(wait))) {}

  ConnectWait* get() const { return hold_ ? hold_->wait.get() : nullptr; }
  // Lets go of the wait without telling it, in every copy.
  void give_back() {
    if (hold_) hold_->wait.reset();
    hold_.reset();
  }

 private:
  struct Hold {
    explicit Hold(std::shared_ptr<ConnectWait> w) : wait(std::move(w)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      if (wait) wait->left();
    }
    std::shared_ptr<ConnectWait> wait;
  };
  std::shared_ptr<Hold> hold_;
};

}  // namespace pondrel::peer_link
