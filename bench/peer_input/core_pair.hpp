#pragma once
// Two cores' network stacks in one process, each with its own runtime,
// network state and peer table, joined by one real peer link over
// 127.0.0.1: A dials B the way a core dials a remembered address, B admits
// the connection with its own connection factory. Everything above the
// socket is the core's own code: connection and writer tasks, outbound
// queues with their QoS, encrypted frames, and on B the incoming dispatch
// that the bench plugs in (InjectSide).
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

namespace pondrel::bench {

// One core's runtime and network state. What its connections read is
// dropped until something else is plugged into net->incoming.
struct CoreStack {
  CoreStack(std::string device_id, int worker_threads);
  ~CoreStack();
  CoreStack(const CoreStack&) = delete;
  CoreStack& operator=(const CoreStack&) = delete;

  asio::io_context io;
  std::shared_ptr<peer_link::NetState> net;
  channel::Receiver<peer_link::CoreEvent> events;

 private:
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

struct CorePair {
  explicit CorePair(int workers) : a("bench-a", workers), b("bench-b", workers) {}
  ~CorePair();
  CoreStack a;
  CoreStack b;
  SocketAddr b_addr;  // B as A's peer table keys it
};

// Starts both stacks and connects them; false when the link did not come
// up within a few seconds.
bool connect_pair(CorePair& pair);

}  // namespace pondrel::bench
