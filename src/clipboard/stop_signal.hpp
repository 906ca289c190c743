#pragma once
// The clipboard stop signal: a watched boolean with one sender (kept by the
// core) and one receiver (the clipboard engine's). Setting it wakes every
// wait; what the engine stops when it sees true is the engine's business.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace pondrel::clipboard {

namespace detail {
struct StopSignalState {
  std::mutex mu;
  std::condition_variable changed;
  bool value = false;
  std::uint64_t version = 0;
  bool receiver_alive = true;
};
}  // namespace detail

class StopSignalSender;

class StopSignalReceiver {
 public:
  StopSignalReceiver(StopSignalReceiver&&) noexcept = default;
  StopSignalReceiver& operator=(StopSignalReceiver&&) noexcept = default;
  StopSignalReceiver(const StopSignalReceiver&) = delete;
  StopSignalReceiver& operator=(const StopSignalReceiver&) = delete;
  ~StopSignalReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mu);
    s_->receiver_alive = false;
  }

  bool value() const {
    std::lock_guard lock(s_->mu);
    return s_->value;
  }
  // Waits until the version moves past seen_version or the time is up;
  // gives the version now current.
  std::uint64_t wait_changed(std::uint64_t seen_version, std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(s_->mu);
    s_->changed.wait_for(lock, limit, [&] { return s_->version != seen_version; });
    return s_->version;
  }

 private:
  friend std::pair<StopSignalSender, StopSignalReceiver> new_clipboard_stop_signal();
  explicit StopSignalReceiver(std::shared_ptr<detail::StopSignalState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::StopSignalState> s_;
};

class StopSignalSender {
 public:
  // Does nothing once the receiver is gone.
  void signal_stop() const {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mu);
      if (!s_->receiver_alive) return;
      s_->value = true;
      ++s_->version;
    }
    s_->changed.notify_all();
  }

 private:
  friend std::pair<StopSignalSender, StopSignalReceiver> new_clipboard_stop_signal();
  explicit StopSignalSender(std::shared_ptr<detail::StopSignalState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::StopSignalState> s_;
};

inline std::pair<StopSignalSender, StopSignalReceiver> new_clipboard_stop_signal() {
  auto s = std::make_shared<detail::StopSignalState>();
  return {StopSignalSender(s), StopSignalReceiver(s)};
}

inline void signal_clipboard_stop(const StopSignalSender& sender) { sender.signal_stop(); }

}  // namespace pondrel::clipboard
