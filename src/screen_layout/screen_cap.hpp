#pragma once
// Cuts a layout taken in from outside to kMaxLayoutScreens screens and
// kHistoryCap nodes per history list before anything merges or places it, so
// that neither a peer, nor a stored file, nor the GUI can make the core place
// hundreds of screens. Kept are the screens the layout hangs on (this
// machine's own; in a received layout also the sender's own and the sender's
// picture of this machine), then the first of the others, all in their order;
// the history lists keep their first (newest) nodes, as they do anyway. A cut
// is logged once, at WARN (per peer and limited, for what a peer sent); a
// layout within the limits is left untouched.
//
// The texts of a layout of this machine are brought within the bounds of
// wire/text_limits.hpp too (a stored layout may hold what an older version
// took in whole): labels cut, nodes whose device id is too long left out.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "screen_layout/model.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {

// Which screen of a layout holding too many goes next (its position in
// screens); none: the first ones are kept.
using ScreenToCut = std::function<std::optional<std::size_t>(const ScreenLayout&)>;

// A layout of this machine: read from screen_layout.bin, sent by the GUI, or
// grown by a merge. The first local screen stays wherever it stands; a layout
// without one keeps a place free for the local screen start-up adds. Screens
// go one by one as `next_to_cut` names them, then the first ones are kept.
// `from` names the source in the log line; `peer`, when a peer's layout grew
// it, the peer its line is counted for. Returns whether a node was cut.
bool cap_layout(ScreenLayout& layout, std::string_view from, std::string_view peer = {},
                const ScreenToCut& next_to_cut = {});

// A layout received from a peer, before the merge: the sender's own screen
// and the first screen carrying local_device (the merge's anchor) stay. The
// line is counted for `peer`, the link that brought it.
bool cap_remote_layout(RemoteLayout& layout, std::string_view local_device, std::string_view peer);

}  // namespace pondrel::screen_layout
