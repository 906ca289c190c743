#pragma once
// A message from a peer on its way into the core: who sent it, the message,
// and the frame it came in (for trace lines).
#include <cstdint>
#include <optional>
#include <string>

#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::wire {

struct IncomingPeerMessage {
  SocketAddr addr;
  std::optional<std::string> device_id;
  Message message;
  std::optional<std::uint32_t> frame_counter;
};

}  // namespace pondrel::wire
