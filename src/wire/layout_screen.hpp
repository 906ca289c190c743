#pragma once
// One screen of a ScreenLayout message, as it travels between peers. The
// screen layout model converts to and from it; the wire codec encodes it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/socket_addr.hpp"

namespace pondrel::wire {

struct LayoutScreenId {
  struct Local {
    bool operator==(const Local&) const = default;
  };
  struct Peer {
    std::string device_id;
    SocketAddr addr;
    bool operator==(const Peer&) const = default;
  };
  std::variant<Local, Peer> value;
  bool operator==(const LayoutScreenId&) const = default;
};

struct LayoutScreen {
  LayoutScreenId id;
  std::optional<std::string> device_id;
  std::string label;
  bool online = false;
  bool enabled = false;
  std::uint64_t enabled_version = 0;
  std::uint64_t enabled_source_id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t scale_milli = 0;
  bool operator==(const LayoutScreen&) const = default;
};

}  // namespace pondrel::wire
