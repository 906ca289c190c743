#include "peer_link/envelope_ways.hpp"

#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

std::vector<SocketAddr> every_peer_but(const PeerTable& peers, const std::optional<SocketAddr>& from) {
  return from ? peers.addresses_except(*from) : peers.addresses();
}

}  // namespace

std::vector<SocketAddr> envelope_ways(const PeerTable& peers, Reach* reach, const std::optional<std::string>& target,
                                      const wire::Message& inner, const std::optional<SocketAddr>& from) {
  if (!target) return every_peer_but(peers, from);
  if (auto linked = peers.address_of_device(*target)) {
    if (from && *linked == *from) return {};
    return {*linked};
  }
  if (!reach) return every_peer_but(peers, from);
  const std::string from_link = from ? peers.device_at(*from).value_or("") : std::string();
  std::vector<SocketAddr> out;
  const auto take = [&](const std::string& link) {
    if (auto addr = peers.address_of_device(link)) out.push_back(*addr);
  };
  if (wire::classify_message(inner) == wire::TrafficClass::LowPriorityData) {
    if (auto way = reach->stream_way_to(*target, from_link)) take(*way);
  } else {
    for (const auto& link : reach->ways_to(*target, from_link)) take(link);
  }
  if (out.empty()) return every_peer_but(peers, from);
  return out;
}

}  // namespace pondrel::peer_link
