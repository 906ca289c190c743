#pragma once
// lan_discovery_thread: announces this core on the LAN under its share's
// group key, dials the cores whose announcements it can read, and every 5 s
// dials the peers of the layout that are not connected. A plain thread with
// blocking sockets; it waits on the core's runtime only for connects.
#include <atomic>
#include <memory>
#include <thread>

#include "common/clock.hpp"
#include "common/random.hpp"
#include "config/peer_credentials.hpp"
#include "peer_link/net_state.hpp"

namespace pondrel::discovery {

struct LanDiscoveryInputs {
  std::shared_ptr<peer_link::NetState> net;  // device id, listen port, peer table, share credentials, runtime
  std::shared_ptr<std::atomic<bool>> core_running;
  std::shared_ptr<config::KnownPeers> known_peers;
  const Clock* clock = &system_clock();
  RandomSource* random = &os_random();
};

// Returns once the core-running flag is false, closing its socket.
void run_lan_discovery(LanDiscoveryInputs in);

// The running thread, for the core's stop to wait for.
class LanDiscoveryThread {
 public:
  static std::shared_ptr<LanDiscoveryThread> start(LanDiscoveryInputs in);
  ~LanDiscoveryThread();

  // True once run_lan_discovery has returned, so join no longer blocks.
  bool finished() const { return finished_->load(); }
  void join();

 private:
  LanDiscoveryThread() = default;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace pondrel::discovery
