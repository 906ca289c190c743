#include "screen_layout/unreached.hpp"

#include "common/text.hpp"

namespace pondrel::screen_layout {

bool take_unreached_offline(ScreenLayout& layout, const std::function<bool(const std::string& device)>& reached) {
  bool changed = false;
  for (ScreenNodes* list : {&layout.screens, &layout.deleted, &layout.recent})
    for (ScreenNode& n : *list) {
      if (!n.online || n.id.is_local() || !n.device_id || is_blank(*n.device_id)) continue;
      if (reached(*n.device_id)) continue;
      n.online = false;
      changed = true;
    }
  return changed;
}

}  // namespace pondrel::screen_layout
