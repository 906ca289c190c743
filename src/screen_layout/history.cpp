#include "screen_layout/history.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "screen_layout/identity.hpp"

namespace pondrel::screen_layout {

namespace {

void dedupe(ScreenNodes& nodes) {
  std::set<std::string> seen;
  std::erase_if(nodes, [&](const ScreenNode& n) { return !seen.insert(identity_key(n)).second; });
  cap_screen_node_list(nodes);
}

void remember(ScreenNodes& nodes, ScreenNode node) {
  const std::string key = identity_key(node);
  std::erase_if(nodes, [&](const ScreenNode& n) { return identity_key(n) == key; });
  nodes.insert(nodes.begin(), std::move(node));
  dedupe(nodes);
}

}  // namespace

void cap_screen_node_list(ScreenNodes& nodes) {
  if (nodes.size() > kHistoryCap) nodes.resize(kHistoryCap);
}

void dedupe_deleted_screen_nodes(ScreenLayout& layout) { dedupe(layout.deleted); }
void dedupe_recent_screen_nodes(ScreenLayout& layout) { dedupe(layout.recent); }

void remember_recent_node(ScreenLayout& layout, ScreenNode node) {
  remember(layout.recent, std::move(node));
}

void remember_deleted_node(ScreenLayout& layout, ScreenNode node) {
  remember(layout.deleted, std::move(node));
}

void prune_deleted_screen_nodes(ScreenLayout& layout) {
  std::erase_if(layout.deleted, [&](const ScreenNode& n) { return node_in_screens(layout, n); });
  dedupe_deleted_screen_nodes(layout);
}

ScreenNodes wire_recent_list(const ScreenLayout& layout) {
  std::set<std::string> taken;
  for (const auto& s : layout.screens) taken.insert(identity_key(s));
  ScreenNodes out;
  for (const ScreenNodes* list : {&layout.deleted, &layout.recent}) {
    for (const auto& n : *list) {
      if (out.size() >= kHistoryCap) return out;
      if (taken.insert(identity_key(n)).second) out.push_back(n);
    }
  }
  return out;
}

}  // namespace pondrel::screen_layout
