#pragma once
// A machine known here only through peers is online only while a link still
// reaches it (the network's reach table: the machine's own envelopes keep
// coming over that link). A peer's layout says nothing of that: cores list
// far machines online because their peers do, so two of them would keep a
// machine that left online for each other. And a link that reaches a machine
// only keeps its screen online; it brings none online (the machine's own
// sharing state does).
//
// What a caller may rely on: machines are named by device id; the local
// screen and nodes without a device id are never touched.
#include <functional>
#include <string>

#include "screen_layout/model.hpp"

namespace pondrel::screen_layout {

// Every node (screens, deleted, recent) of a machine that is neither linked
// here nor reached through a link goes offline. Whether any node changed.
bool take_unreached_offline(ScreenLayout& layout, const std::function<bool(const std::string& device)>& reached);

}  // namespace pondrel::screen_layout
