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

#include "clipboard_engine/stream_credit.hpp"
#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

// The engine's end of the outbound channel, and the credit that its
// streams' data take on the way to their peers (none: nothing holds them
// back but the channel). Copies share both.
class OutboundSender : public channel::Sender<wire::Message> {
 public:
  OutboundSender() = default;
  OutboundSender(channel::Sender<wire::Message> sender, std::shared_ptr<StreamCredit> stream_credit = {})
      : channel::Sender<wire::Message>(std::move(sender)), credit(std::move(stream_credit)) {}
  std::shared_ptr<StreamCredit> credit;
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
