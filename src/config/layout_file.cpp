#include "config/layout_file.hpp"

#include "common/record.hpp"
#include "config/state_file.hpp"

namespace pondrel::config {

namespace {

ScreenNode unstamped(ScreenNodeId id, std::optional<std::string> device_id, std::string label,
                     bool online, bool enabled, std::int32_t x, std::int32_t y,
                     std::uint32_t width, std::uint32_t height, std::uint32_t scale_milli) {
  ScreenNode n;
  n.id = std::move(id);
  n.device_id = std::move(device_id);
  n.label = std::move(label);
  n.online = online;
  n.enabled = enabled;
  n.enabled_version = 1;
  n.enabled_source_id = 0;
  n.geometry_version = 1;
  n.geometry_source_id = 0;
  n.x = x;
  n.y = y;
  n.width = width;
  n.height = height;
  n.scale_milli = scale_milli;
  return n;
}

template <class Node>
screen_layout::ScreenNodes migrate_list(const std::vector<Node>& nodes) {
  screen_layout::ScreenNodes out;
  out.reserve(nodes.size());
  for (const auto& n : nodes) out.push_back(migrate_screen_node(n));
  return out;
}

ScreenLayout migrated_layout(screen_layout::ScreenNodes screens, screen_layout::ScreenNodes deleted,
                             screen_layout::ScreenNodes recent) {
  return ScreenLayout{1, 0, std::move(screens), std::move(deleted), std::move(recent)};
}

}  // namespace

ScreenNode migrate_screen_node(const StoredScreenNodeV2& o) {
  return unstamped(o.id, o.device_id, o.label, o.online, o.enabled, o.x, o.y, o.width, o.height,
                   o.scale_milli);
}

ScreenNode migrate_screen_node(const PreviousScreenNode& o) {
  return unstamped(o.id, o.device_id, o.label, o.online, o.enabled, o.x, o.y, o.width, o.height,
                   1000);
}

ScreenNode migrate_screen_node(const LegacyScreenNode& o) {
  return unstamped(o.id, std::nullopt, o.label, o.online, true, o.x, o.y, o.width, o.height, 1000);
}

std::optional<ScreenLayout> decode_screen_layout_file(std::span<const std::uint8_t> bytes) {
  // Newest and longest form first; an older file runs out of bytes (or hits
  // a tag that does not fit) in the newer forms.
  if (auto l = record::decode<ScreenLayout>(bytes)) return std::move(*l);
  if (auto l = record::decode<StoredScreenLayoutV3>(bytes))
    return migrated_layout(migrate_list(l->screens), migrate_list(l->deleted), migrate_list(l->recent));
  if (auto l = record::decode<StoredScreenLayoutV2>(bytes))
    return migrated_layout(migrate_list(l->screens), migrate_list(l->deleted), {});
  if (auto l = record::decode<StoredScreenLayoutV1>(bytes))
    return migrated_layout(migrate_list(l->screens), {}, {});
  if (auto l = record::decode<std::vector<PreviousScreenNode>>(bytes))
    return migrated_layout(migrate_list(*l), {}, {});
  if (auto l = record::decode<std::vector<LegacyScreenNode>>(bytes))
    return migrated_layout(migrate_list(*l), {}, {});
  return std::nullopt;
}

Result<std::optional<ScreenLayout>> read_screen_layout(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::optional<ScreenLayout>{};
  return read_decoded_state_file<ScreenLayout>(*path, decode_screen_layout_file);
}

std::optional<ScreenLayout> load_screen_layout(const std::optional<std::filesystem::path>& path) {
  auto layout = read_screen_layout(path);
  return layout ? std::move(*layout) : std::nullopt;
}

Result<void> save_screen_layout(const std::optional<std::filesystem::path>& path,
                                const ScreenLayout& layout) {
  if (!path) return {};
  return write_state_file(*path, record::encode(layout), [](std::span<const std::uint8_t> bytes) {
    return decode_screen_layout_file(bytes).has_value();
  });
}

}  // namespace pondrel::config
