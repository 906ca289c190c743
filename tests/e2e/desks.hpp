#pragma once
// Desks with a core each, for the input tests that run several of them on
// one machine: a desk has one 1920x1080 display, its core listens on
// loopback ports of its own, and its GUI stays attached. What the tests
// read back: the core's status and what the desk posted.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_ipc/core_command.hpp"
#include "core_ipc/core_status.hpp"
#include "e2e/core_files.hpp"
#include "e2e/cores.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {

// Posted events of one event type: pointer events as "x,y" (whole
// numbers), key events as their macOS key code.
std::vector<std::string> posted(Machine& m, std::uint32_t type);
// The click counts of the posted button events of one type.
std::vector<std::int64_t> clicks(Machine& m, std::uint32_t type);
// When each posted event of the type was posted, in milliseconds.
std::vector<std::int64_t> posted_times(Machine& m, std::uint32_t type);
// Posted wheel events as "line=<vertical line delta> px=<vertical pixels>".
std::vector<std::string> wheels(Machine& m);
bool cursor_hidden(Machine& m);
// Where the desk's pointer stands, global coordinates.
std::pair<double, double> cursor_position(Machine& m);
// The desk's pasteboard change count; -1 when it can't be read.
std::int64_t change_count(Machine& m);

// A screen's place in a layout: (x, y), on the row of y 0 when not given.
struct ScreenAt {
  std::string device;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Desk : Core {
  // The share name start() gives the core: the desks of one test share it.
  std::string share = "e2e-share";
  // Starts the core on ports of its own with sharing on under `share`; the
  // pointer rests at (1000, 500). Its input is traced unless `extra` (added
  // to the core's environment) says otherwise.
  void start(const Env& extra = {});
  // Waits until this core's layout holds the peer's screen, online.
  bool sees_online(const std::string& peer_device, std::chrono::milliseconds timeout = kDeadline) const;
  // The GUI places the given peers' screens there and enables them and the
  // local screen; true once the core took it.
  bool place(const std::vector<ScreenAt>& at);
  // Whether the status shows the peer's screen at (x, 0), or (x, y) (and online).
  bool shows(const std::string& peer_device, std::int32_t x, bool online = true) const;
  bool shows_at(const std::string& peer_device, std::int32_t x, std::int32_t y, bool online = true) const;
  // The core's focus and source devices, once they are these.
  bool focus_is(const std::string& focus, const std::string& source) const;
  // The layout as the status shows it, one line a screen, for failure output.
  std::string layout_text() const;
};

// `from`'s user presses the key while its pointer is on `on`: the time until
// `on` posts it, or none within the limit. The key is let go of either way.
std::optional<std::chrono::milliseconds> key_posted(Desk& from, Desk& on, const std::string& code,
                                                    std::chrono::milliseconds limit);

// The desk's user pastes until `text` comes: the time from `from`, or
// nothing within the limit.
std::optional<std::chrono::milliseconds> pasted_text(Machine& m, const std::string& text,
                                                     std::chrono::steady_clock::time_point from,
                                                     std::chrono::milliseconds limit);

// A peer desk's screen at (x, y) in the layout of the desk that places it.
struct DeskAt {
  Desk* desk = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The GUI on `gui` places each peer desk's screen at its (x, y); done when
// every peer has taken the arrangement (it shows gui's screen at (-x, -y))
// and gui still shows it a second later. A layout that another user placed
// later, or that a peer proposed on top of the placement before it took it,
// replaces it, so it is made again until the desks agree.
void arrange(Desk& gui, const std::vector<DeskAt>& at);

// A - B - C, linked through B alone: each desk started, A and C dial B, and
// A sees C online (A hears of C only through B: C's screen and its sharing
// state, relayed, which takes a few times longer on a busy machine).
void start_chain(Desk& a, Desk& b, Desk& c);

}  // namespace pondrel::e2e
