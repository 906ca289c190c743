#pragma once
// A peer's layout that beats this machine's, taken in: merged, then cut back
// to kMaxLayoutScreens in the order every core cuts by (give_way.hpp), so
// that this machine holds what the sender holds but for the machines it
// must keep itself. One step, so that the core and whatever else plays a
// core's part take layouts alike.
//
// What a caller may rely on: the layout holds at most kMaxLayoutScreens
// screens afterwards, this machine's own and those of machines linked here
// among them. `theirs` is the sender's arrangement in this machine's
// coordinates (none when the layout has no anchor, and then none of its
// places were taken): what the layout stands for while its stamp is the
// sender's.
#include <optional>
#include <string_view>

#include "screen_layout/arrangement.hpp"
#include "screen_layout/give_way.hpp"
#include "screen_layout/model.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {

struct TakenLayout {
  bool changed = false;  // as merge_remote_layout reports it
  std::optional<Arrangement> theirs;
};

// For a layout that passed remote_layout_is_newer. `via`: the link it came
// over, for the cut's log line.
TakenLayout take_remote_layout(ScreenLayout& layout, const RemoteLayout& remote, std::string_view local_device,
                               const LinkRecord& links, std::string_view via);

}  // namespace pondrel::screen_layout
