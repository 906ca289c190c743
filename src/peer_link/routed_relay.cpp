#include "peer_link/routed_relay.hpp"

#include <algorithm>
#include <type_traits>

#include "wire/codec.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

bool is_broadcastable(const wire::Message& m) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        return std::is_same_v<T, wire::ClipText> || std::is_same_v<T, wire::ClipTextOffer> ||
               std::is_same_v<T, wire::ClipFilesOffer> || std::is_same_v<T, wire::ClipImageOffer> ||
               std::is_same_v<T, wire::ScreenInfo> || std::is_same_v<T, wire::ScreenLayout> ||
               std::is_same_v<T, wire::ScreenShareState> || std::is_same_v<T, wire::InputDevices> ||
               std::is_same_v<T, wire::InputDevicesRequest> || std::is_same_v<T, wire::InputDeviceSharing> ||
               std::is_same_v<T, wire::ScreenshotRequest>;
      },
      m);
}

Copies copies_of(const wire::Routed& env) {
  const bool stream_piece = env.target_device_id && wire::classify_envelope(env) == wire::TrafficClass::LowPriorityData;
  return stream_piece ? Copies::OneWay : Copies::EveryWay;
}

RoutedHandling handle_routed(const wire::Routed& env, const std::string& local_device_id, RoutedSeen& seen,
                             RoutedSeen::Instant now, NewestMoves* moves) {
  using Drop = RoutedHandling::Drop;
  RoutedHandling h;
  if (env.origin_device_id == local_device_id) {
    h.drop = Drop::OwnEnvelope;
    return h;
  }
  if (env.origin_device_id.size() > kMaxOriginLength ||
      (env.target_device_id && env.target_device_id->size() > kMaxOriginLength)) {
    h.drop = Drop::OriginTooLong;
    return h;
  }
  if (!seen.first_sight(env.origin_device_id, env.origin_seq, now, copies_of(env))) {
    h.drop = Drop::Duplicate;
    return h;
  }
  h.inner = wire::decode_message(env.payload);
  if (!h.inner || std::holds_alternative<wire::Routed>(*h.inner)) {
    h.inner.reset();
    h.drop = Drop::Undecodable;
    return h;
  }
  const std::uint8_t ttl = std::min(env.ttl, wire::kRoutedTtl);
  auto relayed = [&] {
    wire::Routed r = env;
    r.ttl = static_cast<std::uint8_t>(ttl - 1);
    return r;
  };
  const bool has_target = env.target_device_id.has_value();
  if (!has_target) {
    if (!is_broadcastable(*h.inner)) {
      h.drop = Drop::NonRelayableBroadcast;
      return h;
    }
    if (ttl >= 2) h.relay = relayed();
    h.deliver = true;
    return h;
  }
  if (*env.target_device_id != local_device_id) {
    if (ttl <= 1) {
      h.drop = Drop::TtlSpent;
      return h;
    }
    h.relay = relayed();
    return h;
  }
  if (moves && std::holds_alternative<wire::MouseMove>(*h.inner) &&
      !moves->take(env.origin_device_id, env.origin_seq, now)) {
    h.drop = Drop::OlderMove;
    return h;
  }
  h.deliver = true;
  return h;
}

}  // namespace pondrel::peer_link
