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
constexpr bool stamp_is_newer(std::uint64_t in_version, std::uint64_t in_source,
                              std::uint64_t cur_version, std::uint64_t cur_source) {
  return (in_source != 0 && cur_source != 0 && in_source != cur_source) ||
         in_version > cur_version;
}

// Milliseconds since the UNIX epoch; 1 for a clock set before it.
std::uint64_t now_ms(const Clock& clock = system_clock());

// The larger of now and version + 1 (saturating): versions never go back.
std::uint64_t next_version(std::uint64_t version, const Clock& clock = system_clock());

void stamp_node_geometry(ScreenNode& node, std::uint64_t source,
                         const Clock& clock = system_clock());

// FNV-1a 64 of the device id; 0 for a blank id, never 0 otherwise.
std::uint64_t device_id_hash(std::string_view device_id);

// The source a layout carries when it is sent (never 0).
std::uint64_t layout_source_id(const ScreenLayout& layout);

// The source this machine puts on its own changes (never 0).
std::uint64_t local_stamp_source(const ScreenLayout& layout);

}  // namespace pondrel::screen_layout
