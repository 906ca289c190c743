#include "clipboard/transfer_progress.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace pondrel::clipboard {

// The progress and its pending clears, shared with the thread that serves
// them: a fetch of each of thousands of small files must not start a thread
// of its own.
struct TransferProgressSlot::State {
  using Time = std::chrono::steady_clock::time_point;

  mutable std::mutex progress_mu;
  std::optional<TransferProgress> progress;  // guarded by progress_mu

  std::mutex clears_mu;
  std::condition_variable changed;
  // guarded by clears_mu
  std::multimap<Time, std::string> by_time;
  std::unordered_map<std::string, std::multimap<Time, std::string>::iterator> by_label;
  bool serving = false;

  void clear_if(const std::function<bool(const TransferProgress&)>& which) {
    std::lock_guard lock(progress_mu);
    if (progress && which(*progress)) progress.reset();
  }

  // Returns whether a thread must be started to serve the clears.
  bool schedule(std::string label, Time at) {
    std::lock_guard lock(clears_mu);
    if (auto old = by_label.find(label); old != by_label.end()) {
      by_time.erase(old->second);
      by_label.erase(old);
    }
    auto it = by_time.emplace(at, label);
    by_label.emplace(std::move(label), it);
    if (!serving) {
      serving = true;
      return true;
    }
    // The thread sleeps until the first deadline; only a new first one
    // changes that.
    if (it == by_time.begin()) changed.notify_one();
    return false;
  }

  void serve() {
    std::unique_lock lock(clears_mu);
    for (;;) {
      if (by_time.empty()) {
        serving = false;
        return;
      }
      const auto first = by_time.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        // A copy: while the wait has the lock given up, a newer clear of
        // the same label erases the entry the deadline lives in.
        const Time until = first->first;
        changed.wait_until(lock, until);
        continue;
      }
      std::string label = std::move(first->second);
      by_label.erase(label);
      by_time.erase(first);
      lock.unlock();
      clear_if([&](const TransferProgress& p) { return !p.in_progress && p.label == label; });
      lock.lock();
    }
  }
};

TransferProgressSlot::TransferProgressSlot() : state_(std::make_shared<State>()) {}

std::optional<TransferProgress> TransferProgressSlot::current() const {
  std::lock_guard lock(state_->progress_mu);
  return state_->progress;
}

void TransferProgressSlot::set(TransferProgress p) {
  std::lock_guard lock(state_->progress_mu);
  state_->progress = std::move(p);
}

void TransferProgressSlot::clear_if(const std::function<bool(const TransferProgress&)>& which) {
  state_->clear_if(which);
}

void TransferProgressSlot::clear_later(std::string label, std::chrono::steady_clock::duration delay) {
  if (!state_->schedule(std::move(label), std::chrono::steady_clock::now() + delay)) return;
  try {
    std::thread([state = state_] { state->serve(); }).detach();
  } catch (const std::system_error&) {
    // No thread now: the next clear tries again, and serves this one too.
    std::lock_guard lock(state_->clears_mu);
    state_->serving = false;
  }
}

}  // namespace pondrel::clipboard
