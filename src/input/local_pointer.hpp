#pragma once
// The local cursor as routing drives it: hidden while a peer has the
// pointer, warped back to its parking place after every routed move, and
// moved on by the motion of moves a warp overwrote. The macOS side
// implements it; tests record what routing asked for.
#include <optional>

#include "common/clock.hpp"
#include "input/point.hpp"

namespace pondrel::input {

class LocalPointer {
 public:
  virtual ~LocalPointer() = default;
  virtual void set_cursor_hidden(bool hidden) = 0;
  // Warps to a point in desktop coordinates; the system's status, 0 success.
  virtual int warp(double desktop_x, double desktop_y) = 0;
  // Where the system has the pointer now, in desktop coordinates.
  virtual Point location() = 0;

  // The pointer's place with the instant it holds for, on the clock that
  // stamps events, where the system says: the user's moves stamped before
  // it are in the place, those stamped after it are not. A place read
  // without one may or may not hold a move made while it was read.
  struct Reading {
    Point at;
    std::optional<Clock::Instant> stamp;
  };
  virtual Reading read() { return {location(), std::nullopt}; }
};

}  // namespace pondrel::input
