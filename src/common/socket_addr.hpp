#pragma once
// An IPv4 or IPv6 socket address, the one address type shared by the record
// encoding, the wire messages and the network code.
#include <fmt/core.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

namespace pondrel {

struct SocketAddr {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> ip{};  // an IPv4 address uses the first 4 octets
  std::uint16_t port = 0;
  std::uint32_t flowinfo = 0;  // IPv6 only; never stored or sent
  std::uint32_t scope_id = 0;  // IPv6 only; never stored or sent

  static SocketAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                       std::uint16_t port);
  static SocketAddr v4(std::array<std::uint8_t, 4> octets, std::uint16_t port);
  static SocketAddr v6(std::array<std::uint8_t, 16> octets, std::uint16_t port,
                       std::uint32_t flowinfo = 0, std::uint32_t scope_id = 0);

  // "1.2.3.4:5" or "[::1]:5" (with "%scope" when a scope id is set).
  static std::optional<SocketAddr> parse(std::string_view text);
  std::string to_string() const;
  // The address without the port: "1.2.3.4" or "::1".
  std::string ip_string() const;

  static std::optional<SocketAddr> from_sockaddr(const sockaddr* sa);
  // Fills storage and returns the length to pass to bind/connect.
  unsigned to_sockaddr(sockaddr_storage& out) const;

  bool is_loopback() const;
  bool is_unspecified() const;

  friend bool operator==(const SocketAddr& a, const SocketAddr& b) {
    return a.is_v6 == b.is_v6 && a.ip == b.ip && a.port == b.port &&
           a.flowinfo == b.flowinfo && a.scope_id == b.scope_id;
  }
  friend std::strong_ordering operator<=>(const SocketAddr& a, const SocketAddr& b) {
    if (auto c = a.is_v6 <=> b.is_v6; c != 0) return c;
    if (auto c = a.ip <=> b.ip; c != 0) return c;
    if (auto c = a.port <=> b.port; c != 0) return c;
    if (auto c = a.flowinfo <=> b.flowinfo; c != 0) return c;
    return a.scope_id <=> b.scope_id;
  }
};

}  // namespace pondrel

template <>
struct std::hash<pondrel::SocketAddr> {
  std::size_t operator()(const pondrel::SocketAddr& a) const noexcept;
};

// Formats as to_string() does, so log lines can pass an address as it is.
template <>
struct fmt::formatter<pondrel::SocketAddr> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const pondrel::SocketAddr& a, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(a.to_string(), ctx);
  }
};
