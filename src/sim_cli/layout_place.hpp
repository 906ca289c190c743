#pragma once
// The layout step of `pondrel-sim gui layout place SCREEN X Y`, apart from
// the files it reads and writes, so a test can hold it to what the layout
// editor does. The verb stands in for a user dropping a screen in the
// editor, so it drops the screen through the editor's own drop step
// (screen_layout/settle.hpp), not a copy of it: moved to (x, y), then
// settled. A layout handed to the core with the screen merely moved could
// hold a screen that hangs loose, and the core's compaction would then
// place every peer again, the one just placed among them.
//
// A caller may rely on: SCREEN is "local", a peer's HOST:PORT as `gui
// status` names it, or a device id; the first screen of the list that it
// names is the one dropped; a layout without such a screen is left as it
// is, and the error says which name was not found; a spot where the screen
// would run off the layout plane is refused by the drop, and the layout is
// left as it is with the drop's error.
#include <cstdint>
#include <string>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::sim_cli {

// "local" for this machine's screen, else the peer's socket address.
std::string screen_name(const screen_layout::ScreenNode& node);

Result<void> place_screen(screen_layout::ScreenLayout& layout, const std::string& which, std::int32_t x,
                          std::int32_t y, const Clock& clock = system_clock());

}  // namespace pondrel::sim_cli
