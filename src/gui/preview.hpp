#pragma once
// The layout preview's geometry: how the screens are scaled and placed on
// the layout canvas (its size in gui/theme.hpp) so every tile's texts fit,
// where each tile goes, and the tile rows of the main window's `machines`
// model.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_ipc/core_status.hpp"
#include "gui/main_window_view.hpp"
#include "gui/ui_texts.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::gui {

struct PreviewTransform {
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 0;
  bool operator==(const PreviewTransform&) const = default;
};

struct LogicalSize {
  double width = 1;
  double height = 1;
};
// Pixels over the scale (kept within 0.25 to 8), at least 1 each way.
LogicalSize logical_size(const screen_layout::ScreenNode& screen);

PreviewTransform layout_preview_geometry(const std::vector<screen_layout::ScreenNode>& screens,
                                         const UiTexts& texts);

struct TileRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TileRect&) const = default;
};
TileRect screen_node_visual_rect(const PreviewTransform& t, const screen_layout::ScreenNode& screen);

// The key of the screen a device names: among the screens carrying that
// device id, the one online, enabled and local before others (the later
// one on a tie); none for a blank or unmatched device.
const screen_layout::ScreenNode* device_screen(const std::vector<screen_layout::ScreenNode>& screens,
                                              const std::optional<std::string>& device);
std::optional<std::string> device_screen_key(const std::vector<screen_layout::ScreenNode>& screens,
                                             const std::optional<std::string>& device);

std::vector<ScreenTileRow> screen_tile_rows(const std::vector<screen_layout::ScreenNode>& screens,
                                            const PreviewTransform& t,
                                            const std::vector<core_ipc::CoreInputMachine>& machines,
                                            const std::optional<std::string>& focus_device,
                                            const std::optional<std::string>& extra_device,
                                            std::string_view local_ip);

// One machine's devices of a kind, as the device lists show them.
std::vector<InputDeviceEntry> input_device_entries(const core_ipc::CoreInputMachine& machine,
                                                   std::optional<core_ipc::InputDeviceKind> kind);

}  // namespace pondrel::gui
