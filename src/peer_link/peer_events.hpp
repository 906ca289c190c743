#pragma once
// What a peer connection tells the core's main task. Each is one variant of
// the core's event type; the connection hands them to a sink so it does not
// depend on the channel that carries them.
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/socket_addr.hpp"
#include "wire/layout_screen.hpp"
#include "wire/records.hpp"

namespace pondrel::peer_link {

struct PeerConnected {
  std::string device_id;
  std::string machine_name;
  std::string group_id;
  SocketAddr addr;
  bool local_layout_authoritative = false;
  bool operator==(const PeerConnected&) const = default;
};
struct PeerDisconnected {
  std::string device_id;
  SocketAddr addr;
  bool operator==(const PeerDisconnected&) const = default;
};
struct PeerScreenInfo {
  std::string device_id;
  SocketAddr addr;
  std::uint32_t w = 0, h = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t scale_milli = 0;
  bool operator==(const PeerScreenInfo&) const = default;
};
struct RemoteLayout {
  std::string device_id;
  SocketAddr addr;
  std::uint64_t layout_version = 0;
  std::uint64_t layout_source_id = 0;
  std::vector<wire::LayoutScreen> screens, deleted, recent;
  // The peer whose link brought it (addr is the origin's, for a relayed
  // layout): the core counts its log lines per link. And that peer's device
  // id: only a linked peer's own layout tells which far machines its link
  // no longer reaches.
  SocketAddr via;
  std::string via_device;
  bool operator==(const RemoteLayout&) const = default;
};
struct RemoteShareState {
  std::string device_id;
  SocketAddr addr;
  bool online = false, enabled = false;
  std::uint64_t enabled_version = 0, enabled_source_id = 0;
  // The device id of the peer whose link brought it: a relayed state keeps
  // its machine online here only while that peer is linked.
  std::string via_device;
  bool operator==(const RemoteShareState&) const = default;
};
struct RemoteInputDevices {
  std::string device_id;
  SocketAddr addr;
  std::vector<wire::InputDeviceInfo> devices;
  bool operator==(const RemoteInputDevices&) const = default;
};
struct InputDevicesRequested {
  std::string device_id;
  SocketAddr addr;
  bool operator==(const InputDevicesRequested&) const = default;
};
struct RemoteInputDeviceSharing {
  std::string device_id;
  SocketAddr addr;
  std::string owner_device_id, input_device_id;
  bool shared = false;
  std::uint64_t sharing_version = 0, sharing_source_id = 0;
  bool operator==(const RemoteInputDeviceSharing&) const = default;
};
struct ScreenshotRequested {
  std::string device_id;
  SocketAddr addr;
  std::uint64_t request_id = 0;
  bool operator==(const ScreenshotRequested&) const = default;
};
struct AuthRejected {
  std::string device_id, machine_name, group_id;
  SocketAddr addr;  // the TCP remote address
  bool operator==(const AuthRejected&) const = default;
};

using PeerEvent = std::variant<PeerConnected, PeerDisconnected, PeerScreenInfo, RemoteLayout, RemoteShareState,
                               RemoteInputDevices, InputDevicesRequested, RemoteInputDeviceSharing,
                               ScreenshotRequested, AuthRejected>;
using PeerEventSink = std::function<void(PeerEvent)>;

// The core takes its events once a tick, and a peer can send the messages
// that become events far faster than the core handles them (a layout is
// merged): the event queue holds this many, and a link whose message would
// take one of the last kCoreEventRoomKept places waits, so only that link
// slows down and links coming and going still find room. A link with
// kLinkEventShare of its events in the queue waits too, until the core has
// taken the oldest of them: a flooding link keeps no other link's message
// waiting for room, nor more than its share of events ahead of it.
inline constexpr std::size_t kCoreEventCapacity = 1024;
inline constexpr std::size_t kCoreEventRoomKept = 64;
inline constexpr std::size_t kLinkEventShare = 256;

}  // namespace pondrel::peer_link
