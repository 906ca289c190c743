#pragma once
// The layout as the core starts with it: one local screen of the current
// size, every peer offline until it connects again, every node stamped.
#include <cstdint>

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

// One local screen (the first one kept, a new one added when none is left),
// none in the history lists, the local screen online and sized, stamps that
// name their source, peers offline, history cleaned, then compacted.
void normalise_start_layout(ScreenLayout& layout, std::uint32_t width, std::uint32_t height,
                            const Clock& clock = system_clock());

}  // namespace pondrel::screen_layout
