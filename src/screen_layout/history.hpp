#pragma once
// The `deleted` and `recent` history lists: newest first, one node per
// identity key, at most kHistoryCap nodes.
#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

void remember_recent_node(ScreenLayout& layout, ScreenNode node);
void remember_deleted_node(ScreenLayout& layout, ScreenNode node);

// Keep the first node of each identity key, then the first kHistoryCap.
void dedupe_deleted_screen_nodes(ScreenLayout& layout);
void dedupe_recent_screen_nodes(ScreenLayout& layout);
void cap_screen_node_list(ScreenNodes& nodes);

// Drops deleted entries for screens that are back in `screens`.
void prune_deleted_screen_nodes(ScreenLayout& layout);

// What peers receive as `recent`: deleted, then recent, skipping the keys of
// current screens and keys already taken, at most kHistoryCap nodes.
ScreenNodes wire_recent_list(const ScreenLayout& layout);

}  // namespace pondrel::screen_layout
