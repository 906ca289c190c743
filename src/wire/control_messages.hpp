#pragma once
// The link itself: relay envelopes for cores reached through others, and
// the heartbeat that keeps an idle connection alive.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/socket_addr.hpp"
#include "wire/field.hpp"

namespace pondrel::wire {

// payload is another message, already encoded; it is decoded only when
// someone asks (decode_routed_payload).
struct Routed {
  static constexpr std::uint8_t kTag = 40;
  static constexpr std::string_view kName = "Routed";
  std::string origin_device_id;
  std::uint64_t origin_seq = 0;
  std::optional<SocketAddr> origin_addr;
  std::uint8_t ttl = 0;
  std::optional<std::string> target_device_id;
  std::vector<std::uint8_t> payload;
  bool operator==(const Routed&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("origin_device_id", s.origin_device_id);
    v("origin_seq", s.origin_seq);
    v("origin_addr", s.origin_addr);
    v("ttl", s.ttl);
    v("target_device_id", s.target_device_id);
    v("payload", s.payload, kPayload);
  }
};

struct Heartbeat {
  static constexpr std::uint8_t kTag = 10;
  static constexpr std::string_view kName = "Heartbeat";
  bool operator==(const Heartbeat&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

}  // namespace pondrel::wire
