#pragma once
// Dragging screens in the layout preview. Two input paths deliver a drag:
// the tile's own callbacks (started, moved by an offset, finished) and raw
// pointer events on the preview (press on a tile, moved, released). While a
// drag runs the dragged screen follows the pointer in the GUI's copy of the
// layout, drawn with the transform frozen at the drag's start; when it ends
// the layout is settled, written to screen_layout.bin and sent to the core.
//
// A caller may rely on: every handler runs on the UI thread and, except
// tile_drag_started, does nothing once the window is gone; GuiState is held
// only while the layout copy is taken and stored, never while the window is
// written or a file is written; a layout position reached by a drag is the
// base position plus the offset over the zoom, rounded half away from zero
// and kept within the i32 range; where the drag ends, the screen is dropped
// no further out than where it still lies whole on the layout plane.
#include <cstdint>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "core_ipc/core_status.hpp"
#include "gui/gui_state.hpp"
#include "gui/layout_publish.hpp"

namespace pondrel::gui {

// Half away from zero; NaN gives 0, values beyond the i32 range its bounds.
std::int32_t round_to_i32(double v);

// The guard is in force while the last drag step is at most 2 s old.
bool drag_guard_in_force(const GuiState& state, Clock::Instant now);
// A tile or pointer drag has begun and not ended.
bool layout_drag_in_progress(const GuiState& state);

// The status refresh's step for a status the core just reported: while the
// guard is in force and a drag runs, the reported layout is replaced by the
// one being dragged (the user's layout under the pointer wins); a drag left
// without a step for longer is dropped with a warning, and the core's layout
// shows again. Returns whether the window must be left as it is.
bool hold_dragged_layout(GuiState& state, std::optional<core_ipc::CoreStatus>& reported, Clock::Instant now);

// The tile's own drag callbacks; dx, dy are the pointer's offset in preview
// units since the drag began.
void tile_drag_started(const LayoutEditorDeps& deps, const std::string& key);
void tile_drag_moved(const LayoutEditorDeps& deps, const std::string& key, float dx, float dy);
void tile_drag_finished(const LayoutEditorDeps& deps, const std::string& key, float dx, float dy);
// A tile asks for its screen to be settled where it now lies (snapped to a
// neighbour, off the others), without a move of its own; the result is
// shown, saved and sent like a dropped drag's. Any drag of that screen is
// over with it. An unknown key or no status changes nothing.
void screen_tile_settle_requested(const LayoutEditorDeps& deps, const std::string& key);

// Raw pointer events on the preview: (px, py) in the preview, (wx, wy) in
// the window; kind 1 is the primary button, 2 the secondary one.
void screen_tile_clicked(const LayoutEditorDeps& deps, float px, float py, float wx, float wy, int kind);
void layout_pointer_moved(const LayoutEditorDeps& deps, float px, float py);
void pointer_layout_committed(const LayoutEditorDeps& deps, float px, float py);

}  // namespace pondrel::gui
