#pragma once
// The layout edits besides dragging: putting a removed or recently seen
// machine back, removing a machine's screen, compacting, and switching
// sharing of one screen. Each works on a copy of the layout the core last
// reported and publishes the result (screen_layout.bin, then ApplyLayout);
// the GUI's own copy stays as it is until the core reports the change back.
// All run on the UI thread.
#include <string>

#include "common/clock.hpp"
#include "gui/layout_publish.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::gui {

// Sets the screen's sharing switch and stamps it (the layout's stamp source,
// a version above both the clock and the previous one). False, and nothing
// changed, when there is no such screen or it already has that value.
bool set_screen_enabled(screen_layout::ScreenLayout& layout, const screen_layout::ScreenNodeId& id, bool enabled,
                        const Clock& clock = system_clock());

// Puts the machine with that node key back: from `deleted` (taken out of
// it) or else from `recent`, at the free place nearest the local screen.
void apply_screen_layout(const LayoutEditorDeps& deps, const std::string& key);
// Takes the machine's screen off the layout into `deleted` and `recent`;
// never the local screen.
void remove_screen(const LayoutEditorDeps& deps, const std::string& key);
// Runs the core's compaction; publishes only when a screen moved.
void compact_layout(const LayoutEditorDeps& deps);
// Switches sharing of one screen; for the local screen the GUI's sharing
// state follows and SetSharing is sent even when the layout kept its value.
void set_machine_sharing(const LayoutEditorDeps& deps, const std::string& key, bool enabled);

}  // namespace pondrel::gui
