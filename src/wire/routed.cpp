#include "wire/routed.hpp"

#include "wire/codec.hpp"

namespace pondrel::wire {

std::string local_address_text(const EnvelopeOrigin& origin) {
  std::optional<std::string> text;
  if (origin.probe_local_address) text = origin.probe_local_address();
  return text.value_or("127.0.0.1");
}

Routed wrap_routed(const EnvelopeOrigin& origin, const Message& inner,
                   std::optional<std::string> target_device_id) {
  Routed r;
  r.origin_device_id = std::string(origin.local_device_id);
  r.origin_seq = origin.origin_seq->fetch_add(1);
  if (origin.listen_port != 0) {
    std::string ip = local_address_text(origin);
    bool v6 = ip.find(':') != std::string::npos;
    auto addr = SocketAddr::parse(v6 ? "[" + ip + "]:0" : ip + ":0");
    if (addr) {
      addr->port = origin.listen_port;
      r.origin_addr = *addr;
    }
  }
  r.ttl = kRoutedTtl;
  r.target_device_id = std::move(target_device_id);
  r.payload = encode_message(inner);
  return r;
}

}  // namespace pondrel::wire
