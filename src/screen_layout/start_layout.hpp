#pragma once
// The layout as the core starts with it: one local screen of the current
// size, every peer offline until it connects again, every node stamped.
#include <cstdint>
#include <string>

#include "common/clock.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// The whole-layout version a core starts with; every edit stamps a later one.
inline constexpr std::uint64_t kStartLayoutVersion = 1;

// Version 1, source 0, no history, one fresh local screen of that size.
ScreenLayout default_screen_layout(std::uint32_t width, std::uint32_t height,
                                   const Clock& clock = system_clock());

// Sizes are raised to at least 1; an unchanged size at scale 1000 leaves the
// node (and its stamp) alone. Nothing happens without a local screen.
void set_local_screen_size(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                           const Clock& clock = system_clock());

// One local screen (the first one kept, a new one added when none is left)
// carrying this machine's device id, none in the history lists, the local
// screen online and sized, stamps that name their source, peers offline,
// history cleaned, then compacted.
//
// The device id goes on the local screen before any stamp is made: the
// whole layout's source comes from it, and a fresh layout whose source fell
// back to the stand-in 1 would carry the same stamp on every machine, so
// that two machines pairing for the first time would each drop the other's
// layout as stale and keep contradicting arrangements.
//
// A layout stamped beyond reach of the clock for a stored layout
// (stored_version_within_reach, stamps.hpp), taken in before such stamps
// were refused, starts over as one nobody has edited, its screens' geometry
// stamps from version 0: no peer would take it or any edit made on it, nor
// would it take theirs. One this machine took as a peer's stamp on top of
// its own (version_taken) is kept.
void normalise_start_layout(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                            const std::string& device_id, const Clock& clock = system_clock());

// The stored (or default) layout made ready for a run: normalised, the local
// screen sized and labelled with the machine name (a blank name leaves the
// label), offline and not shared until a GUI attaches, then compacted.
void prepare_start_layout(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                          const std::string& machine_name, const std::string& device_id,
                          const Clock& clock = system_clock());

}  // namespace pondrel::screen_layout
