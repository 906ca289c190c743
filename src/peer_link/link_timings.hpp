#pragma once
// The time limits of a peer link. Tests shorten them; the core uses the
// defaults.
#include <chrono>

namespace pondrel::peer_link {

using namespace std::chrono_literals;

struct LinkTimings {
  std::chrono::milliseconds hello = 5s;
  std::chrono::milliseconds handshake = 5s;      // each handshake write and read
  std::chrono::milliseconds initial_screen_info = 8s;
  std::chrono::milliseconds write = 8s;
  std::chrono::milliseconds clipboard_write = 75s;
  std::chrono::milliseconds heartbeat = 2s;
  std::chrono::milliseconds idle = 8s;           // no frame for this long ends the link
  std::chrono::milliseconds clipboard_idle = 75s;  // ... while clipboard data flows
  std::chrono::milliseconds clipboard_active = 75s;
};

}  // namespace pondrel::peer_link
