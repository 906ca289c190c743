#pragma once
// A point of the local desktop or of the layout, as routing reasons about it.
namespace pondrel::input {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace pondrel::input
