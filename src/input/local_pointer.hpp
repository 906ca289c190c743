#pragma once
// The local cursor as routing drives it: hidden while a peer has the
// pointer, warped back to its parking place after every routed move, and
// moved on by the motion of moves a warp overwrote. The macOS side
// implements it; tests record what routing asked for.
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
};

}  // namespace pondrel::input
