#pragma once
// Keeps the layout usable: no two screens overlap, and every screen can be
// reached from the local one across shared edges (or the pointer could never
// get there). When either fails, every remote screen is placed again next to
// the screens already placed, starting from the local screen, which stays.
// Both tests and the places take their sums in 64 bits (wide_geometry.hpp):
// screens at the far end of the i32 plane are judged as they lie, and every
// place picked lies where the whole screen fits on the plane.
#include "common/clock.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// Who places the screens: the core by itself, or the user in the GUI's
// layout editor. What the user moves counts as placed by the user here
// (local_stamp_source); what the core moves keeps whatever it was
// (automatic_stamp_source, stamps.hpp).
enum class Placer { Core, User };

// Moves only non-local screens of `screens` and stamps the geometry of the
// ones that moved. Returns whether any screen moved.
bool compact_screen_layout(ScreenLayout& layout, const Clock& clock = system_clock(), Placer by = Placer::Core);

// Whether compaction would re-place the screens: an overlap, or a screen not
// connected to the local one.
bool layout_needs_compaction(const ScreenLayout& layout);

// The two halves of that test, for the layout editor's settle, which must
// judge a layout exactly as the compaction it may hand over to.
// Some two screens' rectangles intersect (sharing an edge is no overlap).
bool layout_has_overlap(const ScreenLayout& layout);
// Some screen can't be reached from the local one across shared edges (or
// overlaps); false without a local screen or with fewer than two screens.
bool layout_has_detached_screen(const ScreenLayout& layout);

}  // namespace pondrel::screen_layout
