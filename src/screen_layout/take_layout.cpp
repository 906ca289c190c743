#include "screen_layout/take_layout.hpp"

#include "screen_layout/screen_cap.hpp"

namespace pondrel::screen_layout {

TakenLayout take_remote_layout(ScreenLayout& layout, const RemoteLayout& remote, std::string_view local_device,
                               const LinkRecord& links, std::string_view via) {
  // Judged on the layout as it was, as the merge judges its anchor.
  TakenLayout taken{false, received_arrangement(layout, remote, local_device)};
  const auto sender_keeps = spoken_for(layout, remote, local_device);
  taken.changed = merge_remote_layout(layout, remote, local_device);
  if (!taken.changed) return taken;
  // Up to a full layout of new screens may have joined ours. What gives way
  // is what the sender's layout lacks before what it holds, and of what it
  // holds what its sender does not speak for, so that this machine cuts the
  // screens the sender cut and never one the sender keeps: cut otherwise,
  // each would find the other's layout departs from its own and propose
  // again, for good.
  cap_layout(layout, "merged", via, [&](const ScreenLayout& l) {
    if (!taken.theirs) return screen_to_give_way(l, links);
    const MergedLayout took{*taken.theirs, sender_keeps};
    return screen_to_give_way(l, links, &took);
  });
  return taken;
}

}  // namespace pondrel::screen_layout
