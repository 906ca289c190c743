#pragma once
// A message from a peer on its way into the core: who sent it, the message,
// and the frame it came in (for trace lines). An item may instead carry news
// about its sender (`note`), which travels behind everything the sender
// delivered before it, so its consumer acts on it in order.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::wire {

enum class SenderNote : std::uint8_t {
  None,
  // The sender's link ended: nothing more comes from it over that link.
  LinkEnded,
  // This machine deleted the sender from its layout and drops its input.
  DeletedHere,
  // The sender, not linked here, is no longer reached through any link.
  OutOfReach,
};

struct IncomingPeerMessage {
  SocketAddr addr;
  std::optional<std::string> device_id;
  Message message;
  std::optional<std::uint32_t> frame_counter;
  SenderNote note = SenderNote::None;  // not None: `message` is unused
  // The instant from which the bytes that brought it may have been waiting
  // here (common/stall_watch.hpp); none: not told.
  std::optional<std::chrono::steady_clock::time_point> read_since = std::nullopt;
};

}  // namespace pondrel::wire
