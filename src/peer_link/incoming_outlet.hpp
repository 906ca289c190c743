#pragma once
// Where connections and bulk channels hand every message they read: the
// core's incoming dispatch, which passes each one on to its consumer from
// the reading task itself (no queue and no task in between), or, for tests
// and tools, a plain channel. A message handed over keeps its place behind
// the earlier ones of its connection. Each link delivers through an outlet
// of its own (for_link), so what a sink keeps for a link is the link's
// alone and goes when the link does. Input is handed over without waiting
// (hand_over_input), so a link can check and hand it over in one step
// (input_order.hpp).
#include <asio/awaitable.hpp>

#include <deque>
#include <memory>

#include "common/channel.hpp"
#include "wire/incoming.hpp"

namespace pondrel::peer_link {

class IncomingSink {
 public:
  virtual ~IncomingSink() = default;
  // Waits only while the message's own consumer has no room; false once
  // nothing takes messages any more (the reader then ends).
  virtual asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) = 0;
  // The messages of one socket read, in order; `items` is left empty. A
  // sink that can hand a run on in one step (one wake of its consumer)
  // does so; by default each goes on its own.
  virtual asio::awaitable<bool> deliver_batch(std::deque<wire::IncomingPeerMessage>& items) {
    while (!items.empty()) {
      wire::IncomingPeerMessage item = std::move(items.front());
      items.pop_front();
      if (!co_await deliver(std::move(item))) {
        items.clear();
        co_return false;
      }
    }
    co_return true;
  }
  // Input (what goes to the injection thread): taken now, or dropped as its
  // consumer drops what it has no room for; never waits. false once nothing
  // takes messages any more.
  virtual bool deliver_input(wire::IncomingPeerMessage item) = 0;
  // A sink of one link's own, for everything that link delivers from now
  // on, released when the link lets go of it; null when this sink serves
  // every link alike.
  virtual std::shared_ptr<IncomingSink> for_link() { return nullptr; }
};

// How an outlet took input it was handed without waiting.
enum class InputHandOver {
  Taken,   // handed on (or dropped for lack of room, as the sink drops it)
  Closed,  // nothing takes messages any more
  Wait,    // a plain channel with no room: the item is still the caller's,
           // to deliver the waiting way
};

class IncomingOutlet {
 public:
  IncomingOutlet() = default;
  // A channel: delivering waits for room in it.
  IncomingOutlet(channel::Sender<wire::IncomingPeerMessage> channel) : channel_(std::move(channel)) {}
  IncomingOutlet(std::shared_ptr<IncomingSink> sink) : sink_(std::move(sink)) {}

  // What one link delivers through: the sink's own for that link, or this
  // outlet itself.
  IncomingOutlet for_link() const {
    if (sink_)
      if (auto own = sink_->for_link()) return IncomingOutlet(std::move(own));
    return *this;
  }

  asio::awaitable<bool> deliver(wire::IncomingPeerMessage item) {
    if (sink_) co_return co_await sink_->deliver(std::move(item));
    auto sent = co_await channel_.async_send(std::move(item));
    co_return sent.ok();
  }
  asio::awaitable<bool> deliver_batch(std::deque<wire::IncomingPeerMessage>& items) {
    if (sink_) co_return co_await sink_->deliver_batch(items);
    co_return co_await channel_.async_send_all(items);
  }
  // Input without waiting; `item` is moved from unless the answer is Wait.
  InputHandOver hand_over_input(wire::IncomingPeerMessage& item) {
    if (sink_) return sink_->deliver_input(std::move(item)) ? InputHandOver::Taken : InputHandOver::Closed;
    auto sent = channel_.try_send(std::move(item));
    switch (sent.status) {
      case channel::SendStatus::Sent: return InputHandOver::Taken;
      case channel::SendStatus::Full:
      case channel::SendStatus::TimedOut:
      case channel::SendStatus::Canceled:
        if (sent.unsent) item = std::move(*sent.unsent);
        return InputHandOver::Wait;
      case channel::SendStatus::Closed: return InputHandOver::Closed;
    }
    return InputHandOver::Closed;
  }

 private:
  channel::Sender<wire::IncomingPeerMessage> channel_;
  std::shared_ptr<IncomingSink> sink_;
};

}  // namespace pondrel::peer_link
