#pragma once
// Relay envelopes: how a message reaches a core that is connected only
// through other cores.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wire/message.hpp"

namespace pondrel::wire {

inline constexpr std::uint8_t kRoutedTtl = 16;

// What the shared network state lends to envelope building.
struct EnvelopeOrigin {
  std::string_view local_device_id;
  std::uint16_t listen_port = 0;
  std::atomic<std::uint64_t>* origin_seq = nullptr;  // shared by every sender of the process
  // The local address text, from the LAN view the caller has (the wire
  // knows no machine).
  std::function<std::optional<std::string>()> probe_local_address;
};

// The local address text: the probe's answer, "127.0.0.1" when there is no
// probe or it has no answer.
std::string local_address_text(const EnvelopeOrigin& origin);

// origin = this core (address only while listening), next origin_seq, ttl
// 16, payload = the encoded inner message; target absent means every core.
Routed wrap_routed(const EnvelopeOrigin& origin, const Message& inner,
                   std::optional<std::string> target_device_id);

}  // namespace pondrel::wire
