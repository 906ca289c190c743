#pragma once
// Records nested inside messages, and the field table of each record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/field.hpp"
#include "wire/layout_screen.hpp"

namespace pondrel::wire {

enum class ClipFileKind : std::uint8_t { File = 0, Directory = 1 };
enum class InputDeviceKind : std::uint8_t { Keyboard = 0, Mouse = 1 };

// One byte on the wire; the byte is the index into the names.
constexpr std::array<std::string_view, 2> enum_names(ClipFileKind) { return {"File", "Directory"}; }
constexpr std::array<std::string_view, 2> enum_names(InputDeviceKind) { return {"Keyboard", "Mouse"}; }

struct ClipFileEntry {
  static constexpr std::string_view kName = "ClipFileEntry";
  std::uint64_t id = 0;
  ClipFileKind kind = ClipFileKind::File;
  std::optional<std::uint64_t> parent_id;
  std::string name;
  std::string relative_path;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  bool operator==(const ClipFileEntry&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id), v("kind", s.kind), v("parent_id", s.parent_id), v("name", s.name),
        v("relative_path", s.relative_path), v("size", s.size), v("checksum", s.checksum);
  }
};

struct InputDeviceInfo {
  static constexpr std::string_view kName = "InputDeviceInfo";
  std::string id;
  std::string name;
  InputDeviceKind kind = InputDeviceKind::Keyboard;
  bool shared = false;
  bool operator==(const InputDeviceInfo&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("id", s.id), v("name", s.name), v("kind", s.kind), v("shared", s.shared);
  }
};

// The field table of a record: its name and its fields in wire order. Our
// own records carry it as members; LayoutScreen is shared with the layout
// model and gets it from outside.
template <class T>
struct FieldTable;

template <class T>
  requires requires { T::kName; }
struct FieldTable<T> {
  static constexpr std::string_view name = T::kName;
  template <class S, class V>
  static void visit(S& s, V&& v) { T::visit_fields(s, v); }
};

template <>
struct FieldTable<LayoutScreen> {
  static constexpr std::string_view name = "LayoutScreen";
  template <class S, class V>
  static void visit(S& s, V&& v) {
    v("id", s.id), v("device_id", s.device_id), v("label", s.label), v("online", s.online),
        v("enabled", s.enabled), v("enabled_version", s.enabled_version),
        v("enabled_source_id", s.enabled_source_id), v("x", s.x), v("y", s.y), v("w", s.w),
        v("h", s.h), v("scale_milli", s.scale_milli);
  }
};

template <>
struct FieldTable<LayoutScreenId::Peer> {
  static constexpr std::string_view name = "Peer";
  template <class S, class V>
  static void visit(S& s, V&& v) { v("device_id", s.device_id), v("addr", s.addr); }
};

template <class T>
concept HasFieldTable = requires { FieldTable<T>::name; };

}  // namespace pondrel::wire
