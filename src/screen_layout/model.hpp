#pragma once
// The common arrangement of every screen of a share, as each machine keeps
// it: the records themselves, in the persisted record encoding's field order
// (screen_layout.bin, the status file and the GUI's ApplyLayout command all
// carry them).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/socket_addr.hpp"

namespace pondrel::screen_layout {

// Whose screen a node is: this machine's own, or a peer's named by its
// address (IP and listening port).
struct ScreenNodeId {
  struct Local {
    template <class S, class V>
    static void visit_fields(S&, V&&) {}
    bool operator==(const Local&) const = default;
  };
  struct Peer {
    SocketAddr addr;
    template <class S, class V>
    static void visit_fields(S& self, V&& v) { v(self.addr); }
    bool operator==(const Peer&) const = default;
  };

  std::variant<Local, Peer> value;

  static ScreenNodeId local() { return ScreenNodeId{Local{}}; }
  static ScreenNodeId peer(const SocketAddr& addr) { return ScreenNodeId{Peer{addr}}; }
  bool is_local() const { return std::holds_alternative<Local>(value); }
  // The peer's address, or nullptr for the local screen.
  const SocketAddr* peer_addr() const {
    const auto* p = std::get_if<Peer>(&value);
    return p != nullptr ? &p->addr : nullptr;
  }

  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.value); }
  bool operator==(const ScreenNodeId&) const = default;
};

// "Local" or "Peer(192.168.1.5:19877)", as log lines print an id.
std::string to_string(const ScreenNodeId& id);

struct ScreenNode {
  ScreenNodeId id;
  std::optional<std::string> device_id;
  std::string label;
  bool online = false;
  bool enabled = false;
  std::uint64_t enabled_version = 0;
  std::uint64_t enabled_source_id = 0;
  std::uint64_t geometry_version = 0;
  std::uint64_t geometry_source_id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t scale_milli = 1000;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.id), v(self.device_id), v(self.label), v(self.online), v(self.enabled);
    v(self.enabled_version), v(self.enabled_source_id);
    v(self.geometry_version), v(self.geometry_source_id);
    v(self.x), v(self.y), v(self.width), v(self.height), v(self.scale_milli);
  }
  bool operator==(const ScreenNode&) const = default;
};

using ScreenNodes = std::vector<ScreenNode>;

struct ScreenLayout {
  std::uint64_t version = 0;
  std::uint64_t source_id = 0;
  ScreenNodes screens;
  ScreenNodes deleted;  // newest first, at most 10, one per identity key
  ScreenNodes recent;   // newest first, at most 10, one per identity key

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.version), v(self.source_id), v(self.screens), v(self.deleted), v(self.recent);
  }
  bool operator==(const ScreenLayout&) const = default;
};

// Longest history list kept in `deleted` and `recent`.
inline constexpr std::size_t kHistoryCap = 10;

// Most screens a layout holds, the local one included. Placing screens
// (compaction) costs about the cube of their number, so a layout of hundreds
// would hold up whoever places it; a desk of more machines than this is not
// one a person uses. Every layout taken in (from a peer, from
// screen_layout.bin, from the GUI) is cut to it (screen_cap.hpp); the GUI's
// layout editor is to offer no more.
inline constexpr std::size_t kMaxLayoutScreens = 64;

}  // namespace pondrel::screen_layout
