#pragma once
// Two cores' network stacks in one process, each with its own runtime,
// network state and peer table, joined by one real peer link over
// 127.0.0.1: A dials B the way a core dials a remembered address, B admits
// the connection with its own connection factory. Everything above the
// socket is the core's own code: connection and writer tasks, outbound
// queues with their QoS, encrypted frames.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/net_state.hpp"
#include "wire/incoming.hpp"

namespace pondrel::bench {

// One core's runtime and network state.
struct CoreStack {
  CoreStack(std::string device_id, int worker_threads);
  ~CoreStack();
  CoreStack(const CoreStack&) = delete;
  CoreStack& operator=(const CoreStack&) = delete;

  asio::io_context io;
  std::shared_ptr<peer_link::NetState> net;
  // What the connection tasks deliver: the incoming dispatch task's input.
  std::optional<channel::Receiver<wire::IncomingPeerMessage>> incoming;

 private:
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

struct CorePair {
  CorePair();
  ~CorePair();
  CoreStack a{"bench-a", 2};
  CoreStack b{"bench-b", 2};
  SocketAddr b_addr;  // B as A's peer table keys it
};

// Starts both stacks and connects them; false when the link did not come
// up within a few seconds.
bool connect_pair(CorePair& pair);

}  // namespace pondrel::bench
