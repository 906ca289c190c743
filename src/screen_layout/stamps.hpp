#pragma once
// Stamps: (version, source) pairs that decide which of two copies of a
// layout, a screen's geometry or a sharing flag is newer. Versions are
// wall-clock milliseconds (or one above the previous version); a source
// names the machine that made the change, 0 when unknown.
#include <cstdint>
#include <string_view>

#include "common/clock.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// An incoming stamp wins over the current one when both sources are known
// and differ, or when its version is higher. Another machine's change thus
// always wins; from the same (or an unknown) source only a later one does.
// Whole layouts are ordered otherwise (remote_layout_is_newer, sync.hpp).
constexpr bool stamp_is_newer(std::uint64_t in_version, std::uint64_t in_source,
                              std::uint64_t cur_version, std::uint64_t cur_source) {
  return (in_source != 0 && cur_source != 0 && in_source != cur_source) ||
         in_version > cur_version;
}

// Milliseconds since the UNIX epoch; 1 for a clock set before it.
std::uint64_t now_ms(const Clock& clock = system_clock());

// The larger of now and version + 1 (saturating): versions never go back.
std::uint64_t next_version(std::uint64_t version, const Clock& clock = system_clock());

// How far above the stamp it was made on a user's edit stamps the layout,
// at least. A core's proposal takes its stamp's version one up (and one made
// on that, one more). An edit that took only one up, as the clock gives it
// where the last stamp came from a clock running ahead of this one, would
// tie with a proposal made on the same stamp by a core that had not seen
// the edit yet, and the larger source would win over the user's edit. So a
// run of proposals shorter than this never outranks an edit it had not seen.
inline constexpr std::uint64_t kEditLead = 1000;

// The version of a user's edit of a layout stamped `version`: the larger of
// now and version + kEditLead (saturating).
std::uint64_t edit_version(std::uint64_t version, const Clock& clock = system_clock());

// A version a peer sends is taken only while it stands at most this far
// ahead of this machine's clock, or close above the version this machine
// holds (version_taken). Proposals take the version one above the last,
// edits the clock's time or kEditLead above the last, so no honest stamp
// comes anywhere near it but one made on a layout a peer stamped near it.
// A version at the top of its range, taken, would leave no room above it:
// every later edit and proposal would get the same version, and the larger
// source would win every tie for good, so one message could pin the
// layout. Measured from the clock rather than fixed: a fixed ceiling would
// be such a top itself, and an edit one above a layout stamped at it
// refused.
inline constexpr std::uint64_t kVersionReach = std::uint64_t{1} << 62;

// Whether a version is within kVersionReach of the clock.
bool version_within_reach(std::uint64_t version, const Clock& clock = system_clock());

// How far above the version this machine holds a received version may stand
// and still be taken, wherever the clock is. A machine that took a layout
// stamps on top of it at most kEditLead above (an edit; a proposal goes one
// up), and a core that took that edit first may propose on it before the
// edit reaches this machine: taken, all of these are taken here too, also
// beyond reach of the clock, as they are where a layout stamped near the
// bound was taken a moment ago. Were they not, this machine would keep the
// layout below them and its peers theirs, for good. A peer that climbs
// this far each time needs some 10^16 layouts to lift the version from the
// bound of reach to the top of its range.
inline constexpr std::uint64_t kTakenLead = 2 * kEditLead;

// Whether a received version is taken while this machine's layout carries
// `held`: within reach of the clock, or at most kTakenLead above `held`.
bool version_taken(std::uint64_t version, std::uint64_t held, const Clock& clock = system_clock());

// How far ahead of the clock the stamps of a stored layout
// (screen_layout.bin) may stand and be kept: what this machine took by
// version_taken can stand beyond kVersionReach, by a thousand or two a
// layout (as fast as the clock goes), and must not start over on a
// restart, or the peers' layouts built on it would no longer be taken here.
// Far below the top of the range, which a layout taken in before stamps
// were bounded may carry.
inline constexpr std::uint64_t kStoredVersionReach = kVersionReach + kVersionReach / 2;

// Whether a stored version is within kStoredVersionReach of the clock.
bool stored_version_within_reach(std::uint64_t version, const Clock& clock = system_clock());

void stamp_node_geometry(ScreenNode& node, std::uint64_t source,
                         const Clock& clock = system_clock());

// FNV-1a 64 of the device id; 0 for a blank id, never 0 otherwise.
std::uint64_t device_id_hash(std::string_view device_id);

// The source a layout carries when it is sent (never 0).
std::uint64_t layout_source_id(const ScreenLayout& layout);

// The source this machine puts on its own changes (never 0). On a screen's
// geometry it means the user placed the screen here: the GUI's layout
// stamps every screen with it.
std::uint64_t local_stamp_source(const ScreenLayout& layout);

// The source the core puts on the geometry it changes by itself: a screen
// it adds for a peer, a peer's new size or name, a move made by compaction.
// Never 0 and never local_stamp_source, so that those stamps do not count
// as the user's placement; like it, it names this machine, and no peer
// carries it (geometry stamps are not sent).
std::uint64_t core_stamp_source(const ScreenLayout& layout);

// The source for such a change of one screen: local_stamp_source where the
// screen carries it (the user placed it, and the core's own changes leave
// that so), else core_stamp_source.
std::uint64_t automatic_stamp_source(const ScreenLayout& layout, const ScreenNode& node);

}  // namespace pondrel::screen_layout
