#include "clipboard_engine/queued_send.hpp"

#include <fmt/format.h>

#include <string>

#include "common/log.hpp"
#include "common/optional_text.hpp"

namespace pondrel::clipboard_engine {

namespace {

const log::Logger kQueuedSendLog("pondrel::clipboard");

struct WatchdogLines {
  SendKind kind;
  std::string_view slow_tag;
  log::Level slow_level;
  std::string_view closed_tag;
};

constexpr WatchdogLines kWatchdogLines[] = {
    {SendKind::File, "[clip:send:queue_slow]", log::Level::Warn, "[clip:send:queue_closed]"},
    {SendKind::Image, "[clip:image:queue_slow]", log::Level::Warn, "[clip:image:queue_closed]"},
    {SendKind::Text, "[clip:text:queue_slow]", log::Level::Info, "[clip:text:queue_closed]"},
};

const WatchdogLines& lines_for(SendKind kind) {
  for (const auto& l : kWatchdogLines)
    if (l.kind == kind) return l;
  return kWatchdogLines[0];
}

std::string fields_text(std::string_view phase, const SendProgress& p) {
  return fmt::format("phase={} transfer={}{} seq={} progress={}/{}", phase, p.transfer_id,
                     optional_text(p.file_id, " file={}", ""), debug_optional(p.seq), p.sent, p.total);
}

}  // namespace

bool send_with_queue_watchdog(OutboundSender& sender, wire::Message message, SendKind kind,
                              std::string_view phase, const SendProgress& progress, const Clock& clock,
                              const CancelSignal* cancel) {
  const auto started = clock.now();
  auto status = channel::SendStatus::Closed;
  Outgoing out = sender.outgoing(std::move(message));
  if (sender.credit && !sender.credit->admit(out, cancel)) {
    if (cancel && cancel->fired()) status = channel::SendStatus::Canceled;
  } else {
    // The answer's peer is in it already: sent as it is.
    channel::Sender<Outgoing>& channel = sender;
    auto r = cancel ? channel.send_blocking_unless(std::move(out), *cancel) : channel.send_blocking(std::move(out));
    status = r.status;
    if (sender.credit && r.unsent) sender.credit->refund(*r.unsent);
  }
  const bool sent = status == channel::SendStatus::Sent;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
  const auto& lines = lines_for(kind);
  if (elapsed >= kSlowSendThreshold) {
    auto text = fmt::format("{} {} elapsed_ms={}", lines.slow_tag, fields_text(phase, progress), elapsed.count());
    if (lines.slow_level == log::Level::Warn) kQueuedSendLog.warn("{}", text);
    else kQueuedSendLog.info("{}", text);
  }
  // A canceled send is the sender's own decision, logged by it.
  if (status == channel::SendStatus::Closed) kQueuedSendLog.warn("{} {}", lines.closed_tag, fields_text(phase, progress));
  return sent;
}

}  // namespace pondrel::clipboard_engine
