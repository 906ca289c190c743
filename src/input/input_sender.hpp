#pragma once
// Who a peer's input came from, and when two items came from the same
// sender: equal device ids when both carry one (a device keeps its id over a
// reconnect from another port), else equal addresses. Pointer moves collapse
// only within one sender, and what is held down is kept per sender.
#include <optional>
#include <string>

#include "common/socket_addr.hpp"
#include "wire/incoming.hpp"

namespace pondrel::input {

struct InputSender {
  std::optional<std::string> device_id;
  SocketAddr addr;
  bool operator==(const InputSender&) const = default;
};

InputSender sender_of(const wire::IncomingPeerMessage& item);
bool same_sender(const InputSender& a, const InputSender& b);

}  // namespace pondrel::input
