#pragma once
// Shared keyboard and mouse: the events a core forwards to the machine that
// has the input, and where the input goes next.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/field.hpp"

namespace pondrel::wire {

struct MouseMove {
  static constexpr std::uint8_t kTag = 1;
  static constexpr std::string_view kName = "MouseMove";
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const MouseMove&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("dx", s.dx);
    v("dy", s.dy);
  }
};

struct MousePress {
  static constexpr std::uint8_t kTag = 2;
  static constexpr std::string_view kName = "MousePress";
  std::uint8_t button = 0;
  bool operator==(const MousePress&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("button", s.button);
  }
};

struct MouseRelease {
  static constexpr std::uint8_t kTag = 3;
  static constexpr std::string_view kName = "MouseRelease";
  std::uint8_t button = 0;
  bool operator==(const MouseRelease&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("button", s.button);
  }
};

struct Scroll {
  static constexpr std::uint8_t kTag = 4;
  static constexpr std::string_view kName = "Scroll";
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const Scroll&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("dx", s.dx);
    v("dy", s.dy);
  }
};

struct KeyPress {
  static constexpr std::uint8_t kTag = 5;
  static constexpr std::string_view kName = "KeyPress";
  std::uint32_t code = 0;
  bool operator==(const KeyPress&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("code", s.code);
  }
};

struct KeyRelease {
  static constexpr std::uint8_t kTag = 6;
  static constexpr std::string_view kName = "KeyRelease";
  std::uint32_t code = 0;
  bool operator==(const KeyRelease&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("code", s.code);
  }
};

// source_device_id travels as a plain trailing String, empty when absent.
struct InputFocus {
  static constexpr std::uint8_t kTag = 7;
  static constexpr std::string_view kName = "InputFocus";
  std::string device_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::string> source_device_id;
  bool operator==(const InputFocus&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("x", s.x);
    v("y", s.y);
    v("source_device_id", s.source_device_id, kTrailing);
  }
  // The log text shows the fields in declaration order, which differs here.
  template <class S, class V>
  static void visit_log_fields(S& s, V&& v) {
    v("device_id", s.device_id);
    v("source_device_id", s.source_device_id);
    v("x", s.x);
    v("y", s.y);
  }
};

struct ReleaseCursor {
  static constexpr std::uint8_t kTag = 9;
  static constexpr std::string_view kName = "ReleaseCursor";
  bool operator==(const ReleaseCursor&) const = default;
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
};

}  // namespace pondrel::wire
