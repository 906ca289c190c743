#include "gui/preview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "gui/display.hpp"
#include "gui/theme.hpp"
#include "screen_layout/identity.hpp"
#include "common/text.hpp"

namespace pondrel::gui {

using screen_layout::ScreenNode;

namespace {

constexpr double kCanvasW = theme::kCanvasWidth, kCanvasH = theme::kCanvasHeight, kMargin = 12;
constexpr std::string_view kLocalAddressPlaceholder = "000.000.000.000:00000";

std::string size_text(const ScreenNode& s) {
  return fmt::format("{}x{} DPI {:.2f}x", s.width, s.height, s.scale_milli / 1000.0);
}

// The width the tile needs for its texts, in logical pixels of the canvas.
double needed_width(const ScreenNode& s, const UiTexts& texts) {
  const bool local = s.id.is_local();
  std::string address = local ? std::string(kLocalAddressPlaceholder) : screen_address_text(s, "");
  std::string_view label = trim_white_space(s.label);
  double label_w = label.empty() ? text_width_estimate(local ? texts[UiText::this_device_text] : address, 12)
                                 : text_width_estimate(label, 12);
  double address_w = text_width_estimate(address, 10) + 28;
  double size_w = text_width_estimate(size_text(s), 9) + 28;
  std::string_view first = local ? texts[UiText::local_label_text]
                                 : texts[s.online ? UiText::online_text : UiText::offline_text];
  std::string_view second = texts[s.enabled ? UiText::shared_text : UiText::not_shared_text];
  double state_w = std::max(text_width_estimate(first, 10), text_width_estimate(second, 10)) + 24;
  double badge_w = std::max(label_width(texts[UiText::current_label_text], LabelKind::Compact, 58, 118),
                            label_width(texts[UiText::source_label_text], LabelKind::Compact, 62, 128));
  return std::max({label_w + 62, address_w, size_w, state_w + badge_w + 14});
}

// Keeps [lo, hi] (drawn at origin + value) on a canvas axis of size c.
double clamp_axis(double origin, double lo, double hi, double c) {
  double min_origin = kMargin - lo;
  double max_origin = c - kMargin - hi;
  if (max_origin >= min_origin) return std::clamp(origin, min_origin, max_origin);
  return std::max(0.0, (c - 2 * kMargin) - (hi - lo)) / 2 + kMargin - lo;
}

}  // namespace

LogicalSize logical_size(const ScreenNode& s) {
  double scale = std::clamp<std::uint32_t>(s.scale_milli, 250, 8000) / 1000.0;
  double w = (s.width == 0 ? 1 : s.width) / scale;
  double h = (s.height == 0 ? 1 : s.height) / scale;
  return {std::max(1.0, w), std::max(1.0, h)};
}

PreviewTransform layout_preview_geometry(const std::vector<ScreenNode>& screens, const UiTexts& texts) {
  const ScreenNode* local = screen_layout::find_local_node(screens);
  LogicalSize base_size = local ? logical_size(*local) : LogicalSize{1920, 1080};
  double base = std::min(150 / base_size.width, 91.2 / base_size.height);
  double d = 0.02;
  for (const ScreenNode& s : screens) {
    LogicalSize ls = logical_size(s);
    d = std::max({d, needed_width(s, texts) / ls.width, 110 / ls.height});
  }
  double zoom = std::max({base, d, 0.02});
  if (screens.empty()) return {0, 0, static_cast<float>(zoom)};

  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const ScreenNode& s : screens) {
    LogicalSize ls = logical_size(s);
    left = std::min(left, s.x * zoom);
    top = std::min(top, s.y * zoom);
    right = std::max(right, s.x * zoom + ls.width * zoom);
    bottom = std::max(bottom, s.y * zoom + ls.height * zoom);
  }
  double ox = std::max(0.0, (kCanvasW - 2 * kMargin) - std::max(1.0, right - left)) / 2 + kMargin - left;
  double oy = std::max(0.0, (kCanvasH - 2 * kMargin) - std::max(1.0, bottom - top)) / 2 + kMargin - top;

  if (local != nullptr) {
    LogicalSize ls = logical_size(*local);
    double l = ox + local->x * zoom, r = l + ls.width * zoom;
    if (l < kMargin) ox += kMargin - l;
    else if (r > kCanvasW - kMargin) ox -= r - (kCanvasW - kMargin);
    double t = oy + local->y * zoom, b = t + ls.height * zoom;
    if (t < kMargin) oy += kMargin - t;
    else if (b > kCanvasH - kMargin) oy -= b - (kCanvasH - kMargin);
  }
  ox = clamp_axis(ox, left, right, kCanvasW);
  oy = clamp_axis(oy, top, bottom, kCanvasH);
  return {static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(zoom)};
}

TileRect screen_node_visual_rect(const PreviewTransform& t, const ScreenNode& s) {
  LogicalSize ls = logical_size(s);
  return {t.origin_x + s.x * t.zoom, t.origin_y + s.y * t.zoom, std::max(1.0f, static_cast<float>(ls.width * t.zoom)),
          std::max(1.0f, static_cast<float>(ls.height * t.zoom))};
}

const ScreenNode* device_screen(const std::vector<ScreenNode>& screens, const std::optional<std::string>& device) {
  if (!device || is_blank(*device)) return nullptr;
  const ScreenNode* best = nullptr;
  auto rank = [](const ScreenNode& s) { return std::tuple(s.online, s.enabled, s.id.is_local()); };
  for (const ScreenNode& s : screens) {
    if (s.device_id != device) continue;
    if (best == nullptr || rank(s) >= rank(*best)) best = &s;
  }
  return best;
}

std::optional<std::string> device_screen_key(const std::vector<ScreenNode>& screens,
                                             const std::optional<std::string>& device) {
  const ScreenNode* best = device_screen(screens, device);
  if (best == nullptr) return std::nullopt;
  return screen_layout::identity_key(*best);
}

std::vector<InputDeviceEntry> input_device_entries(const core_ipc::CoreInputMachine& machine,
                                                   std::optional<core_ipc::InputDeviceKind> kind) {
  std::vector<InputDeviceEntry> out;
  for (const auto& d : machine.devices) {
    if (kind && d.kind != *kind) continue;
    out.push_back({d.id, d.kind == core_ipc::InputDeviceKind::Keyboard ? "Keyboard" : "Mouse", d.name,
                   machine.machine_name, machine.device_id, d.shared});
  }
  return out;
}

std::vector<ScreenTileRow> screen_tile_rows(const std::vector<ScreenNode>& screens, const PreviewTransform& t,
                                            const std::vector<core_ipc::CoreInputMachine>& machines,
                                            const std::optional<std::string>& focus_device,
                                            const std::optional<std::string>& extra_device,
                                            std::string_view local_ip) {
  auto focus_key = device_screen_key(screens, focus_device);
  std::optional<std::string> extra_key;
  if (extra_device != focus_device) extra_key = device_screen_key(screens, extra_device);
  std::vector<ScreenTileRow> rows;
  for (const ScreenNode& s : screens) {
    ScreenTileRow row;
    if (s.device_id) {
      auto m = std::find_if(machines.begin(), machines.end(),
                            [&](const core_ipc::CoreInputMachine& m) { return m.device_id == *s.device_id; });
      if (m != machines.end()) {
        row.keyboards = input_device_entries(*m, core_ipc::InputDeviceKind::Keyboard);
        row.mice = input_device_entries(*m, core_ipc::InputDeviceKind::Mouse);
      }
    }
    row.address_text = screen_address_text(s, local_ip);
    row.identity_key = screen_layout::identity_key(s);
    row.label = !is_blank(s.label) ? s.label
                : s.id.is_local()                 ? std::string("Pondrel Device")
                                                  : row.address_text;
    row.device_id = s.device_id.value_or("");
    row.resolution_text = size_text(s);
    row.position_text = fmt::format("({}, {})", s.x, s.y);
    row.state_text = screen_state_text(s.online, s.enabled);
    TileRect r = screen_node_visual_rect(t, s);
    row.x = r.x, row.y = r.y, row.width = r.width, row.height = r.height;
    row.remote = !s.id.is_local();
    row.current = focus_key && *focus_key == row.identity_key;
    row.source = extra_key && *extra_key == row.identity_key;
    row.enabled = s.enabled;
    row.online = s.online;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pondrel::gui
