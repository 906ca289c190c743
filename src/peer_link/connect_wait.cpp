#include "peer_link/connect_wait.hpp"

namespace pondrel::peer_link {

void ConnectWait::left() {
  std::shared_ptr<channel::Waker> waiter;
  {
    std::lock_guard lock(mutex_);
    left_ = true;
    waiter = waiter_.lock();
  }
  if (waiter) channel::wake_waker(*waiter);
}

void ConnectWait::extend_to(steady::time_point end) {
  std::lock_guard lock(mutex_);
  if (end > end_) end_ = end;
}

bool ConnectWait::has_left() const {
  std::lock_guard lock(mutex_);
  return left_;
}

ConnectWait::steady::time_point ConnectWait::end() const {
  std::lock_guard lock(mutex_);
  return end_;
}

}  // namespace pondrel::peer_link
