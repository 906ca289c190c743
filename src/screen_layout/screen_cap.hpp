#pragma once
// Cuts a layout taken in from outside to kMaxLayoutScreens screens and
// kHistoryCap nodes per history list before anything merges or places it, so
// that neither a peer, nor a stored file, nor the GUI can make the core place
// hundreds of screens. Kept are the screens the layout hangs on (this
// machine's own; in a received layout also the sender's own and the sender's
// picture of this machine), then the first of the others, all in their order;
// the history lists keep their first (newest) nodes, as they do anyway. A cut
// is logged once, at WARN; a layout within the limits is left untouched.
#include <string_view>

#include "screen_layout/model.hpp"
#include "screen_layout/sync.hpp"

namespace pondrel::screen_layout {

// A layout of this machine: read from screen_layout.bin, sent by the GUI, or
// grown by a merge. The first local screen stays wherever it stands; a layout
// without one keeps a place free for the local screen start-up adds. `from`
// names the source in the log line. Returns whether anything was cut.
bool cap_layout(ScreenLayout& layout, std::string_view from);

// A layout received from a peer, before the merge: the sender's own screen
// and the first screen carrying local_device (the merge's anchor) stay.
bool cap_remote_layout(RemoteLayout& layout, std::string_view local_device);

}  // namespace pondrel::screen_layout
