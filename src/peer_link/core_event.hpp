#pragma once
// What the network tasks tell the core's main task, through
// core_event_channel; the main task applies each on its tick.
#include <cstdint>
#include <string>
#include <variant>

#include "peer_link/peer_events.hpp"

namespace pondrel::peer_link {

// The listener is bound to this port.
struct Listening {
  std::uint16_t port = 0;
  bool operator==(const Listening&) const = default;
};

// No port could be bound, or the listener failed otherwise.
struct NetProblem {
  std::string context;
  std::string detail;
  bool operator==(const NetProblem&) const = default;
};

// In their numbering order.
using CoreEvent = std::variant<Listening, PeerConnected, PeerDisconnected, PeerScreenInfo, RemoteLayout,
                               RemoteShareState, RemoteInputDevices, InputDevicesRequested, RemoteInputDeviceSharing,
                               ScreenshotRequested, AuthRejected, NetProblem>;

}  // namespace pondrel::peer_link
