#pragma once
// Screens: a core's screen size, the shared screen layout and each screen's
// share state, and the request for a screenshot of a peer's screen.
// Each message is one struct of message.hpp's variant, with its wire tag, name
// and field table.
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/field.hpp"
#include "wire/layout_screen.hpp"

namespace pondrel::wire {

struct ScreenInfo {
  static constexpr std::uint8_t kTag = 8;
  static constexpr std::string_view kName = "ScreenInfo";
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t scale_milli = 0;
  bool operator==(const ScreenInfo&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("w", s.w);
    v("h", s.h);
    v("x", s.x);
    v("y", s.y);
    v("scale_milli", s.scale_milli);
  }
};

struct ScreenLayout {
  static constexpr std::uint8_t kTag = 26;
  static constexpr std::string_view kName = "ScreenLayout";
  std::uint64_t layout_version = 0;
  std::uint64_t layout_source_id = 0;
  std::vector<LayoutScreen> screens;
  std::vector<LayoutScreen> deleted;
  std::vector<LayoutScreen> recent;
  bool operator==(const ScreenLayout&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("layout_version", s.layout_version);
    v("layout_source_id", s.layout_source_id);
    v("screens", s.screens);
    v("deleted", s.deleted);
    v("recent", s.recent);
  }
};

struct ScreenShareState {
  static constexpr std::uint8_t kTag = 39;
  static constexpr std::string_view kName = "ScreenShareState";
  bool online = false;
  bool enabled = false;
  std::uint64_t enabled_version = 0;
  std::uint64_t enabled_source_id = 0;
  bool operator==(const ScreenShareState&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("online", s.online);
    v("enabled", s.enabled);
    v("enabled_version", s.enabled_version);
    v("enabled_source_id", s.enabled_source_id);
  }
};

struct ScreenshotRequest {
  static constexpr std::uint8_t kTag = 46;
  static constexpr std::string_view kName = "ScreenshotRequest";
  std::uint64_t request_id = 0;
  bool operator==(const ScreenshotRequest&) const = default;
  template <class S, class V>
  static void visit_fields(S& s, V&& v) {
    v("request_id", s.request_id);
  }
};

}  // namespace pondrel::wire
