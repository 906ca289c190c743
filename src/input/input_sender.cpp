#include "input/input_sender.hpp"

namespace pondrel::input {

InputSender sender_of(const wire::IncomingPeerMessage& item) { return {item.device_id, item.addr}; }

bool same_sender(const InputSender& a, const InputSender& b) {
  if (a.device_id && b.device_id) return *a.device_id == *b.device_id;
  return a.addr == b.addr;
}

}  // namespace pondrel::input
