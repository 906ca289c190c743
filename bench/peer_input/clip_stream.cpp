#include "clip_stream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <vector>

#include "peer_link/net_tasks.hpp"

namespace pondrel::bench {

ClipStream::ClipStream(std::shared_ptr<peer_link::NetState> a, SocketAddr to, std::size_t transfer_bytes) {
  auto executor = a->executor;
  done_ = asio::co_spawn(executor, run(std::move(a), to, transfer_bytes), asio::use_future);
}

ClipStream::~ClipStream() { stop(); }

void ClipStream::stop() {
  stopping_ = true;
  if (done_.valid()) done_.get();
}

asio::awaitable<void> ClipStream::run(std::shared_ptr<peer_link::NetState> a, SocketAddr to, std::size_t transfer_bytes) {
  const peer_link::RouteContext ctx = peer_link::route_context(*a);
  const std::vector<std::uint8_t> piece(kClipChunkSize, 'x');
  const std::uint32_t chunks = static_cast<std::uint32_t>((transfer_bytes + kClipChunkSize - 1) / kClipChunkSize);
  for (std::uint64_t id = 1; !stopping_; ++id) {
    const wire::Message start = wire::ClipTextStart{id, static_cast<std::uint64_t>(chunks) * kClipChunkSize, 0};
    co_await peer_link::route_message(ctx, to, start);
    for (std::uint32_t seq = 0; seq < chunks && !stopping_; ++seq) {
      const wire::Message chunk = wire::ClipTextChunk{id, seq, piece};
      co_await peer_link::route_message(ctx, to, chunk);
      ++chunks_queued_;
    }
    const wire::Message end = wire::ClipTextEnd{id};
    co_await peer_link::route_message(ctx, to, end);
  }
}

ClipDrain::ClipDrain(channel::Receiver<wire::IncomingPeerMessage> inbound) : inbound_(std::move(inbound)) {
  thread_ = std::thread([this] {
    while (running_) {
      auto r = inbound_.recv_blocking_for(std::chrono::milliseconds(50));
      if (r.status == channel::RecvStatus::Closed) return;
      if (r.status != channel::RecvStatus::Item) continue;
      if (auto* c = std::get_if<wire::ClipTextChunk>(&r.item->message)) {
        ++chunks_;
        bytes_ += c->data.size();
      }
    }
  });
}

ClipDrain::~ClipDrain() {
  running_ = false;
  thread_.join();
}

}  // namespace pondrel::bench
