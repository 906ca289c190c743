#pragma once
// The network's stop signal: set once at core stop; every accept loop,
// connection and writer looks at it while it waits and ends when it is set.
#include <atomic>
#include <memory>

namespace pondrel::peer_link {

class StopSignal {
 public:
  StopSignal() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void trigger() const { flag_->store(true); }
  bool stopped() const { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;  // copies share one flag
};

}  // namespace pondrel::peer_link
