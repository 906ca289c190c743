#pragma once
// Layout synchronisation between peers: every machine edits its own copy,
// stamps what it changed, and merges what it receives by those stamps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "screen_layout/model.hpp"
#include "wire/layout_screen.hpp"

namespace pondrel::screen_layout {

// Makes sure the layout knows the peer at addr: updates its node, revives a
// deletion made by another machine, or adds a node beside the local one
// (unless the layout holds kMaxLayoutScreens already; then a WARN line).
void ensure_peer_node(ScreenLayout& layout, const SocketAddr& addr,
                      std::optional<std::string_view> device_id);

// The first step of ensure_peer_node: a deletion of the peer made by another
// machine is forgotten when the peer shows up here; one made here stays.
void forget_deletions_made_elsewhere(ScreenLayout& layout, const SocketAddr& addr,
                                     std::optional<std::string_view> device_id);

// A layout received from a peer: the fields of its ScreenLayout message and
// who sent it (for a routed message, the origin).
struct RemoteLayout {
  std::string device_id;
  SocketAddr addr;
  std::uint64_t layout_version = 0;
  std::uint64_t layout_source_id = 0;
  std::vector<wire::LayoutScreen> screens;
  std::vector<wire::LayoutScreen> deleted;
  std::vector<wire::LayoutScreen> recent;
};

// Whether a received layout's whole stamp beats ours; only then is it merged.
// Whole stamps are totally ordered: the higher version wins, and of equal
// versions the higher source (an unknown source, 0, never wins a tie). So
// of two layouts made at once on two machines every machine keeps the same
// one, whichever reaches it first. A layout that no one has edited never
// beats one that has been edited, and none that is not taken (stamped
// beyond reach of the clock and far above this layout's stamp,
// version_taken, stamps.hpp) beats any.
bool remote_layout_is_newer(const ScreenLayout& layout, std::uint64_t layout_version,
                            std::uint64_t layout_source_id, const Clock& clock = system_clock());

// The received screen that is the sender's picture of this machine: the
// first carrying this machine's device id; else the only Peer screen, unless
// it names another machine this layout knows. None: the layout does not show
// this machine, and none of its places can be taken.
std::optional<std::size_t> find_layout_anchor(const ScreenLayout& layout, const RemoteLayout& event,
                                              std::string_view local_device);

// Merges a received layout that passed remote_layout_is_newer. Received
// coordinates are shifted so this machine's screen stays where it is here.
// Returns whether the layout changed; the caller then runs the follow-up
// (compaction, sharing flag, publishing, saving, known peers).
bool merge_remote_layout(ScreenLayout& layout, const RemoteLayout& event,
                         std::string_view local_device);

// local_origin + remote_value - remote_self, clamped to the i32 range (with a
// warning) when a peer's coordinates would take it outside.
std::int32_t convert_remote_coordinate(std::int32_t local_origin, std::int32_t remote_value,
                                       std::int32_t remote_self, std::string_view axis);

// Stamps a layout the GUI sent, after it replaced the local one: the local
// screen's online flag follows the GUI session, the layout is compacted, and
// the layout and every node's geometry get a fresh version from this machine
// (edit_version, stamps.hpp: above any proposal made on the layout it was
// made on).
void stamp_gui_layout(ScreenLayout& layout, bool gui_session_attached,
                      const Clock& clock = system_clock());

// What the caller must do to the input side after sync_local_sharing_flag.
enum class SharingSwitch {
  Unchanged,
  TurnedOn,   // set the capture switch
  TurnedOff,  // clear the capture switch and release the cursor to the local screen
};

// The core's sharing flag follows the local screen's `enabled`; without a
// local screen sharing is off.
SharingSwitch sync_local_sharing_flag(const ScreenLayout& layout, bool& sharing_flag);

}  // namespace pondrel::screen_layout
