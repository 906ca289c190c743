#pragma once
// The blocking send of one clipboard data message from a sender thread: it
// waits while the outbound channel is full (the peers' backpressure) and
// reports sends that waited long or found the channel closed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

using OutboundSender = channel::Sender<wire::Message>;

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

// True when the message was queued. With `cancel`, a wait for room also
// ends (false, nothing queued) as soon as it is fired.
bool send_with_queue_watchdog(OutboundSender& sender, wire::Message message, SendKind kind,
                              std::string_view phase, const SendProgress& progress,
                              const Clock& clock = system_clock(), const CancelSignal* cancel = nullptr);

}  // namespace pondrel::clipboard_engine
