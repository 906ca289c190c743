#pragma once
// screen_layout.bin: the current ScreenLayout and the five older forms of
// the file that are still read and migrated.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::config {

using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

struct StoredScreenNodeV2 {
  ScreenNodeId id;
  std::optional<std::string> device_id;
  std::string label;
  bool online = false;
  bool enabled = true;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scale_milli = 1000;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.id), v(self.device_id), v(self.label), v(self.online), v(self.enabled);
    v(self.x), v(self.y), v(self.width), v(self.height), v(self.scale_milli);
  }
};

struct PreviousScreenNode {
  ScreenNodeId id;
  std::optional<std::string> device_id;
  std::string label;
  bool online = false;
  bool enabled = true;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.id), v(self.device_id), v(self.label), v(self.online), v(self.enabled);
    v(self.x), v(self.y), v(self.width), v(self.height);
  }
};

struct LegacyScreenNode {
  ScreenNodeId id;
  std::string label;
  bool online = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.id), v(self.label), v(self.online), v(self.x), v(self.y), v(self.width), v(self.height);
  }
};

struct StoredScreenLayoutV3 {
  std::vector<StoredScreenNodeV2> screens;
  std::vector<StoredScreenNodeV2> deleted;
  std::vector<StoredScreenNodeV2> recent;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.screens), v(self.deleted), v(self.recent); }
};

struct StoredScreenLayoutV2 {
  std::vector<StoredScreenNodeV2> screens;
  std::vector<StoredScreenNodeV2> deleted;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.screens), v(self.deleted); }
};

struct StoredScreenLayoutV1 {
  std::vector<StoredScreenNodeV2> screens;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) { v(self.screens); }
};

// Older nodes carry no stamps: they get version 1 from source 0, so any
// stamped change wins over them.
ScreenNode migrate_screen_node(const StoredScreenNodeV2& old);
ScreenNode migrate_screen_node(const PreviousScreenNode& old);
ScreenNode migrate_screen_node(const LegacyScreenNode& old);

// The newest form that decodes, converted; nothing when none does.
std::optional<ScreenLayout> decode_screen_layout_file(std::span<const std::uint8_t> bytes);

// Nothing without a home folder (no path) or without a file; an error when a
// file is there but can't be read or no form decodes (see state_file.hpp).
Result<std::optional<ScreenLayout>> read_screen_layout(const std::optional<std::filesystem::path>& path);

// read_screen_layout with every failure taken as nothing.
std::optional<ScreenLayout> load_screen_layout(const std::optional<std::filesystem::path>& path);

// Without a home folder (no path) nothing is written and that is success. A
// file there that can't be used and can't be moved aside is not written
// over (see state_file.hpp).
Result<void> save_screen_layout(const std::optional<std::filesystem::path>& path,
                                const ScreenLayout& layout);

}  // namespace pondrel::config
