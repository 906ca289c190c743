#pragma once
// Settling a screen the user dropped in the layout editor, before the layout
// is stored and sent to the core: the dropped screen snaps flush against a
// neighbour and is pushed off the local screen, the other screens are placed
// again around the ones that are now fixed, and whatever still overlaps or
// hangs loose goes to the core's own compaction. Pure: it reads and writes
// the `screens` list only (never `deleted` or `recent`), and does no I/O but
// log lines. It lives with the layout rather than in the GUI so that every
// way of dropping a screen for the user (the editor's drags, and
// pondrel-sim's `gui layout place`, which stands in for them) reaches the
// one drop step below.
//
// A caller may rely on: the local screen never moves; a screen whose
// position stays keeps its geometry stamps, one that moves is stamped with
// the layout's own stamp source; coordinates from peers anywhere in the i32
// range are computed in 64 bits, and every place the snap, the re-placing
// or the compaction after them picks lies where the whole screen fits on the
// i32 plane; a layout of more than kMaxLayoutScreens screens, the core's
// bound, is left as it is.
#include <cstdint>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

void settle_layout(ScreenLayout& layout, const ScreenNodeId& dropped, const Clock& clock = system_clock());

// Moves the node with that id to (x, y) and stamps its geometry; nothing
// when there is no such node or it is there already. Never snaps: this is
// the step a drag takes under the pointer.
void move_screen_node(ScreenLayout& layout, const ScreenNodeId& id, std::int32_t x, std::int32_t y,
                      const Clock& clock = system_clock());

// The user's drop of a screen at (x, y): moved there, then settled. The
// editor's drags end here, and pondrel-sim's `gui layout place` drops a
// screen here too. Sent without the settle, a layout can hold a screen that
// hangs loose, and the core's compaction then places every peer again, the
// dropped one included. Nothing when there is no such node.
//
// A spot where the screen would not fit on the plane (fits_on_plane,
// wide_geometry.hpp) is refused, with a text that says so and where it
// would fit, and the layout is left as it was: the local screen is never
// moved by the settle, so dropped there it would stay hanging past the
// plane's end, where no pointer reaches it.
Result<void> drop_screen_node(ScreenLayout& layout, const ScreenNodeId& id, std::int32_t x, std::int32_t y,
                              const Clock& clock = system_clock());

}  // namespace pondrel::screen_layout
