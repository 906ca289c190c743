#pragma once
// Meeting and admission: discovery announcements and the handshakes of a
// peer connection and of its bulk channel.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/socket_addr.hpp"
#include "wire/field.hpp"

namespace pondrel::wire {

struct Discovery {
  static constexpr std::uint8_t kTag = 34;
  static constexpr std::string_view kName = "Discovery";
  std::string group_id;
  std::string device_id;
  SocketAddr addr;
  std::vector<std::uint16_t> ports;
  bool operator==(const Discovery&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("device_id", s.device_id);
    v("addr", s.addr);
    v("ports", s.ports);
  }
};

// password_hash carries the connection-bound proof of crypto/auth_proof.hpp,
// never the group key itself: handshake frames are sealed under the frame
// key, which every copy of the program knows.
struct Auth {
  static constexpr std::uint8_t kTag = 12;
  static constexpr std::string_view kName = "Auth";
  std::string group_id;
  std::array<std::uint8_t, 32> password_hash{};
  std::string device_id;
  std::string machine_name;
  std::uint32_t peer_count = 0;
  std::uint16_t listen_port = 0;
  bool operator==(const Auth&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("password_hash", s.password_hash, kSecret);
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("peer_count", s.peer_count);
    v("listen_port", s.listen_port);
  }
};

struct AuthOk {
  static constexpr std::uint8_t kTag = 13;
  static constexpr std::string_view kName = "AuthOk";
  std::string device_id;
  std::string machine_name;
  std::string group_id;
  std::uint32_t peer_count = 0;
  std::uint16_t listen_port = 0;
  bool operator==(const AuthOk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("group_id", s.group_id);
    v("peer_count", s.peer_count);
    v("listen_port", s.listen_port);
  }
};

struct AuthFail {
  static constexpr std::uint8_t kTag = 14;
  static constexpr std::string_view kName = "AuthFail";
  std::string device_id;
  std::string machine_name;
  std::string group_id;
  bool operator==(const AuthFail&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("machine_name", s.machine_name);
    v("group_id", s.group_id);
  }
};

// password_hash: the proof with role "bulk" (see Auth).
struct BulkAuth {
  static constexpr std::uint8_t kTag = 29;
  static constexpr std::string_view kName = "BulkAuth";
  std::string group_id;
  std::array<std::uint8_t, 32> password_hash{};
  std::string device_id;
  bool operator==(const BulkAuth&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("group_id", s.group_id);
    v("password_hash", s.password_hash, kSecret);
    v("device_id", s.device_id);
  }
};

struct BulkAuthOk {
  static constexpr std::uint8_t kTag = 30;
  static constexpr std::string_view kName = "BulkAuthOk";
  std::string device_id;
  std::string group_id;
  bool operator==(const BulkAuthOk&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("group_id", s.group_id);
  }
};

}  // namespace pondrel::wire
