#pragma once
// Clipboard machines in one process, each with its own engine, worker
// thread and outbound router task, joined by a stand-in for the peer link
// that hands each delivered message to the other machine's inbound channel.
// They share the process's one simulated desk, so only one of them should
// receive onto the pasteboard.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_traffic/clipboard_side.hpp"

namespace pondrel::test {

struct PeerItem {
  SocketAddr addr;
  std::optional<std::string> device_id;
  wire::Message message;
  wire::SenderNote note = wire::SenderNote::None;
};

class ClipboardMachines {
 public:
  using Hook = std::function<void(wire::Message&)>;

  struct Machine {
    SocketAddr addr;
    std::string device_id;
    clipboard_traffic::ClipboardSide side;
    channel::Receiver<clipboard_engine::Outgoing> outbound;  // until its router takes it
    channel::Sender<PeerItem> inbound;
    std::thread worker;
  };

  // Machine i listens at 127.0.0.(i + 2); `on_wire` sees every delivered
  // message and may damage it.
  explicit ClipboardMachines(std::size_t count, Hook on_wire = {}) : on_wire_(std::move(on_wire)) {
    for (std::size_t i = 0; i < count; ++i) {
      auto m = std::make_unique<Machine>();
      m->addr = SocketAddr::v4(127, 0, 0, static_cast<std::uint8_t>(i + 2), 19877);
      m->device_id = "device-" + std::to_string(i);
      auto [out_tx, out_rx] =
          channel::make_channel<clipboard_engine::Outgoing>(clipboard_engine::kClipboardOutboundCapacity);
      clipboard_traffic::attach_clipboard_outlet(m->side, std::filesystem::temp_directory_path(), std::move(out_tx));
      m->outbound = std::move(out_rx);
      auto [tx, rx] = channel::make_channel<PeerItem>(128);  // as the core's inbound channel
      m->inbound = std::move(tx);
      m->worker = clipboard_traffic::start_clipboard_worker_thread(m->side, running_, std::move(rx));
      machines_.push_back(std::move(m));
    }
    for (std::size_t i = 0; i < count; ++i)
      asio::co_spawn(io_,
                     clipboard_traffic::run_clipboard_outbound_router(clipboard_traffic::outbound_router_inputs(
                         machines_[i]->side, running_, std::move(machines_[i]->outbound), delivery_from(i))),
                     asio::detached);
    io_thread_ = std::thread([this] { io_.run(); });
  }

  ~ClipboardMachines() {
    // Routers end when their outbound channel closes, workers when their
    // inbound one does.
    for (auto& m : machines_) clipboard_engine::release_outbound(*m->side.shared);
    io_thread_.join();
    for (auto& m : machines_) m->inbound = {};
    for (auto& m : machines_) m->worker.join();
  }

  Machine& operator[](std::size_t i) { return *machines_[i]; }

 private:
  clipboard_traffic::ClipboardDelivery delivery_from(std::size_t from) {
    clipboard_traffic::ClipboardDelivery d;
    d.route = [this](const clipboard_traffic::RouteEntry& to, wire::Message m) {
      std::vector<peer_link::Hop> hops;
      for (const auto& machine : machines_)
        if (machine->addr == to.addr) hops.push_back({to.addr, std::move(m)});
      return hops;
    };
    d.broadcast = [this, from](wire::Message m) {
      std::vector<peer_link::Hop> hops;
      for (std::size_t i = 0; i < machines_.size(); ++i)
        if (i != from) hops.push_back({machines_[i]->addr, m});
      return hops;
    };
    d.lanes.deliver = [this, from](SocketAddr to, wire::Message m) -> asio::awaitable<void> {
      for (std::size_t i = 0; i < machines_.size(); ++i)
        if (machines_[i]->addr == to) co_await deliver(from, i, std::move(m));
    };
    return d;
  }

  asio::awaitable<void> deliver(std::size_t from, std::size_t to, wire::Message m) {
    if (on_wire_) on_wire_(m);
    auto& sender = machines_[from];
    // A named item: g++ 12 mishandles temporaries inside a co_await expression.
    PeerItem item{sender->addr, sender->device_id, std::move(m)};
    co_await machines_[to]->inbound.async_send(std::move(item));
  }

  Hook on_wire_;
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::unique_ptr<Machine>> machines_;
  asio::io_context io_;
  std::thread io_thread_;
};

}  // namespace pondrel::test
