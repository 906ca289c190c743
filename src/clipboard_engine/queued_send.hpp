#pragma once
// The blocking send of one clipboard data message from a sender thread: it
// waits while its stream's peer has too much of it still to take (the
// credit, when the sender carries one) and while the outbound channel is
// full, and reports sends that waited long or found either closed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "clipboard_engine/outgoing.hpp"
#include "clipboard_engine/stream_credit.hpp"
#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

// The engine's end of the outbound channel, and the credit that its
// streams' data take on the way to their peers (none: nothing holds them
// back but the channel). Copies share both. A copy made to answer one peer
// sends every message as an answer to that peer; the channel's own sends
// are hidden behind these, so none goes out without it.
class OutboundSender : public channel::Sender<Outgoing> {
 public:
  using Result = channel::SendResult<Outgoing>;

  OutboundSender() = default;
  OutboundSender(channel::Sender<Outgoing> sender, std::shared_ptr<StreamCredit> stream_credit = {})
      : channel::Sender<Outgoing>(std::move(sender)), credit(std::move(stream_credit)) {}

  // A copy whose messages answer `peer`.
  OutboundSender answering(PeerId peer) const {
    OutboundSender copy = *this;
    copy.reply_to_ = std::move(peer);
    return copy;
  }
  const std::optional<PeerId>& reply_to() const { return reply_to_; }
  Outgoing outgoing(wire::Message m) const { return Outgoing{std::move(m), reply_to_}; }

  Result send_blocking(wire::Message m) { return Sender::send_blocking(outgoing(std::move(m))); }
  Result try_send(wire::Message m) { return Sender::try_send(outgoing(std::move(m))); }
  Result send_blocking_unless(wire::Message m, const CancelSignal& stop) {
    return Sender::send_blocking_unless(outgoing(std::move(m)), stop);
  }

  std::shared_ptr<StreamCredit> credit;

 private:
  std::optional<PeerId> reply_to_;
};

// Which sender is reporting; each has its own log tags.
enum class SendKind { File, Image, Text };

struct SendProgress {
  std::uint64_t transfer_id = 0;
  std::optional<std::uint64_t> file_id;  // file sends only
  std::optional<std::uint32_t> seq;      // chunks only
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
};

inline constexpr std::chrono::milliseconds kSlowSendThreshold{200};

// True when the message was queued. With `cancel`, a wait for credit or
// room also ends (false, nothing queued) as soon as it is fired.
bool send_with_queue_watchdog(OutboundSender& sender, wire::Message message, SendKind kind,
                              std::string_view phase, const SendProgress& progress,
                              const Clock& clock = system_clock(), const CancelSignal* cancel = nullptr);

}  // namespace pondrel::clipboard_engine
