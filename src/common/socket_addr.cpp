#include "common/socket_addr.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace pondrel {

SocketAddr SocketAddr::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                          std::uint16_t port) {
  return v4(std::array<std::uint8_t, 4>{a, b, c, d}, port);
}

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> octets, std::uint16_t port) {
  SocketAddr s;
  std::memcpy(s.ip.data(), octets.data(), 4);
  s.port = port;
  return s;
}

SocketAddr SocketAddr::v6(std::array<std::uint8_t, 16> octets, std::uint16_t port,
                          std::uint32_t flowinfo, std::uint32_t scope_id) {
  SocketAddr s;
  s.is_v6 = true;
  s.ip = octets;
  s.port = port;
  s.flowinfo = flowinfo;
  s.scope_id = scope_id;
  return s;
}

static std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    std::string host(text.substr(1, close - 1));
    std::uint32_t scope = 0;
    if (auto pct = host.find('%'); pct != std::string::npos) {
      std::string_view scope_text = std::string_view(host).substr(pct + 1);
      auto [p, ec] = std::from_chars(scope_text.data(), scope_text.data() + scope_text.size(), scope);
      if (ec != std::errc() || p != scope_text.data() + scope_text.size()) return std::nullopt;
      host.resize(pct);
    }
    auto port = parse_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return std::nullopt;
    std::array<std::uint8_t, 16> octets{};
    std::memcpy(octets.data(), &a6, 16);
    return v6(octets, *port, 0, scope);
  }
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return std::nullopt;
  std::array<std::uint8_t, 4> octets{};
  std::memcpy(octets.data(), &a4, 4);
  return v4(octets, *port);
}

std::string SocketAddr::ip_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (is_v6) {
    inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
  } else {
    inet_ntop(AF_INET, ip.data(), buf, sizeof buf);
  }
  return buf;
}

std::string SocketAddr::to_string() const {
  if (!is_v6) return ip_string() + ":" + std::to_string(port);
  std::string out = "[" + ip_string();
  if (scope_id != 0) out += "%" + std::to_string(scope_id);
  return out + "]:" + std::to_string(port);
}

std::optional<SocketAddr> SocketAddr::from_sockaddr(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &in.sin_addr, 4);
    return v4(octets, ntohs(in.sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    sockaddr_in6 in{};
    std::memcpy(&in, sa, sizeof in);
    std::array<std::uint8_t, 16> octets{};
    std::memcpy(octets.data(), &in.sin6_addr, 16);
    return v6(octets, ntohs(in.sin6_port), ntohl(in.sin6_flowinfo), in.sin6_scope_id);
  }
  return std::nullopt;
}

unsigned SocketAddr::to_sockaddr(sockaddr_storage& out) const {
  std::memset(&out, 0, sizeof out);
  if (is_v6) {
    sockaddr_in6 in{};
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(port);
    in.sin6_flowinfo = htonl(flowinfo);
    in.sin6_scope_id = scope_id;
    std::memcpy(&in.sin6_addr, ip.data(), 16);
    std::memcpy(&out, &in, sizeof in);
    return sizeof in;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  std::memcpy(&in.sin_addr, ip.data(), 4);
  std::memcpy(&out, &in, sizeof in);
  return sizeof in;
}

bool SocketAddr::is_loopback() const {
  if (!is_v6) return ip[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoop{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kLoop;
}

bool SocketAddr::is_unspecified() const {
  if (!is_v6) return ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0;
  for (auto b : ip)
    if (b != 0) return false;
  return true;
}

}  // namespace pondrel

std::size_t std::hash<pondrel::SocketAddr>::operator()(const pondrel::SocketAddr& a) const noexcept {
  std::size_t h = a.is_v6 ? 0x9e3779b97f4a7c15ULL : 0;
  for (auto b : a.ip) h = h * 131 + b;
  h = h * 131 + a.port;
  h = h * 131 + a.scope_id;
  return h;
}
