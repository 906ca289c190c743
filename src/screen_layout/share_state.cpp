#include "screen_layout/share_state.hpp"

#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::screen_layout {

namespace {

bool set_share_flag(ScreenLayout& layout, const ScreenNodeId& id, bool ScreenNode::*flag,
                    bool value, const Clock& clock) {
  ScreenNode* node = find_screen_node(layout.screens, id);
  if (node == nullptr || node->*flag == value) return false;
  node->*flag = value;
  // The source is taken after the change; it depends only on the local
  // screen's ids, which a flag doesn't touch.
  stamp_node_share_state(*node, local_stamp_source(layout), clock);
  return true;
}

}  // namespace

void stamp_node_share_state(ScreenNode& node, std::uint64_t source, const Clock& clock) {
  if (source != 0) node.enabled_source_id = source;
  node.enabled_version = next_version(node.enabled_version, clock);
}

bool set_node_online(ScreenLayout& layout, const ScreenNodeId& id, bool online, const Clock& clock) {
  return set_share_flag(layout, id, &ScreenNode::online, online, clock);
}

bool set_node_enabled(ScreenLayout& layout, const ScreenNodeId& id, bool enabled, const Clock& clock) {
  return set_share_flag(layout, id, &ScreenNode::enabled, enabled, clock);
}

}  // namespace pondrel::screen_layout
