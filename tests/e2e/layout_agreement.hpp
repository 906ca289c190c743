#pragma once
// Whether desks agree on where their screens stand, and whether the way from
// one desk to its neighbour is the way back: read from each core's status
// and tried with the pointer, as a user would. For the tests and the
// benchmark of desks linked in different shapes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/desks.hpp"

namespace pondrel::e2e {

// A screen's rectangle relative to the first desk's screen.
struct Spot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Spot&) const = default;
};

// Where the desks' screens stand in one desk's layout, relative to the first
// desk's screen, by device id; none while that layout lacks one of them.
using Picture = std::map<std::string, Spot>;
std::optional<Picture> picture_of(const Desk& viewer, const std::vector<Desk*>& desks);

// Every desk's picture is the same one. `views`, when given, gets them all.
bool desks_agree(const std::vector<Desk*>& desks, std::string* views = nullptr);

// Waits until the desks agree and still agree a second later (messages of
// the links may still be on their way); the time until they first agreed
// for good, none when they did not within the time.
std::optional<std::chrono::milliseconds> wait_for_agreement(const std::vector<Desk*>& desks,
                                                            std::chrono::milliseconds timeout = kDeadline);

// Whether every desk's layout shows every desk's screen online and turned
// on, so the pointer may enter each from anywhere. Places can agree before
// that: a desk's screen comes up on a desk it is not linked to only with its
// own sharing state, which it sends every few seconds.
bool every_screen_up(const std::vector<Desk*>& desks);

enum class Side { Left, Right, Up, Down };
const char* side_name(Side s);

// One way across a shared edge: pushed across `side` of `from`'s screen at
// `along` (a desktop coordinate of `from` on the edge's axis), the pointer
// should reach `to`.
struct Edge {
  Desk* from = nullptr;
  Desk* to = nullptr;
  Side side = Side::Right;
  std::int32_t along = 0;
};

// Every shared edge of the picture, both ways, as the first desk's layout
// shows it.
std::vector<Edge> edges_of(const std::vector<Desk*>& desks);

// One crossing of an edge and the desk it reached (A, B, ... by position in
// `desks`; empty when none within the time).
struct Walked {
  Edge edge;
  std::string reached;
};

// Walks the pointer across every shared edge of the first desk's picture and
// back, starting on the first desk: each time the user of the desk the
// pointer is on pushes it on (every desk follows the one pointer, so a
// desk's own mouse moves it wherever it is). An edge to a desk not yet
// walked to leads on from there; every edge is crossed both ways.
std::vector<Walked> walk_every_edge(const std::vector<Desk*>& desks);

// Desks' screens at positions of a layout: (desk, x, y).
struct Placed {
  Desk* desk = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The layout the GUI on `gui` applies when the user places these screens
// (gui's own among them or not) at these positions of gui's layout and
// turns them on; none without a status or when one of them is missing.
std::optional<core_ipc::ApplyLayout> placement(const Desk& gui, const std::vector<Placed>& spots);

// Whether gui's status shows the screens there.
bool shows_placed(const Desk& gui, const std::vector<Placed>& spots);

}  // namespace pondrel::e2e
