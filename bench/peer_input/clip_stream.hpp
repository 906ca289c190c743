#pragma once
// A large clipboard text streaming from A to B on the same link as the
// pointer: ClipTextStart, 16 KiB ClipTextChunks, ClipTextEnd, one transfer
// after another until stopped, each message routed the way the clipboard
// router task routes it (so it meets the low-priority admission and gate).
// On B, a thread stands in for the clipboard worker and takes what the
// incoming dispatch task hands it.
#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "common/channel.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/net_state.hpp"
#include "wire/incoming.hpp"

namespace pondrel::bench {

inline constexpr std::size_t kClipChunkSize = 16 * 1024;

class ClipStream {
 public:
  // Starts routing transfers of transfer_bytes each on A's runtime.
  ClipStream(std::shared_ptr<peer_link::NetState> a, SocketAddr to, std::size_t transfer_bytes);
  ~ClipStream();
  // Stops after the message in flight; the queue then drains by itself.
  void stop();
  std::uint64_t chunks_queued() const { return chunks_queued_.load(); }

 private:
  asio::awaitable<void> run(std::shared_ptr<peer_link::NetState> a, SocketAddr to, std::size_t transfer_bytes);
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> chunks_queued_{0};
  std::future<void> done_;
};

// B's clipboard side: counts the chunks and bytes it is handed.
class ClipDrain {
 public:
  explicit ClipDrain(channel::Receiver<wire::IncomingPeerMessage> inbound);
  ~ClipDrain();
  std::uint64_t chunks() const { return chunks_.load(); }
  std::uint64_t bytes() const { return bytes_.load(); }

 private:
  channel::Receiver<wire::IncomingPeerMessage> inbound_;
  std::atomic<bool> running_{true};
  std::atomic<std::uint64_t> chunks_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::thread thread_;
};

}  // namespace pondrel::bench
