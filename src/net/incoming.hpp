#pragma once
// One message from a peer on its way to the core's dispatch.
#include <cstdint>
#include <optional>
#include <string>

#include "common/channel.hpp"
#include "common/socket_addr.hpp"
#include "net/message.hpp"

namespace pondrel::net {

struct IncomingPeerMessage {
  SocketAddr addr;                       // sender (the envelope's origin when it came relayed)
  std::optional<std::string> device_id;  // sender's device
  Message message;                       // never Routed, never Heartbeat
  std::optional<std::uint32_t> frame;    // counter of the frame that carried it
};

using IncomingSender = channel::Sender<IncomingPeerMessage>;

}  // namespace pondrel::net
