#include "platform/lan.hpp"

#include "platform/desk.hpp"

namespace pondrel::platform {

// lan.json: {"local_address": "127.0.0.1" | null, "broadcasts": [...],
// "multicast_group": "..." | null}. A desk without the file is a loopback
// LAN, so cores on one machine find each other and nothing we run ever
// reaches a real network: the probe answers 127.0.0.1 and announcements go
// to 127.255.255.255 and 127.0.0.255, with no multicast group. A null
// local_address stands for a machine on which every probe target fails.

namespace {
constexpr const char* kDefaultAddress = "127.0.0.1";
const std::vector<std::string> kDefaultBroadcasts{"127.255.255.255", "127.0.0.255"};
}  // namespace

std::optional<std::string> probe_local_address() {
  auto j = sim::read_desk_json("lan.json");
  if (!j || !j->is_object() || !j->contains("local_address")) return kDefaultAddress;
  const auto& a = (*j)["local_address"];
  if (!a.is_string()) return std::nullopt;
  return a.get<std::string>();
}

DiscoveryTargets discovery_targets() {
  DiscoveryTargets t{kDefaultBroadcasts, std::nullopt};
  auto j = sim::read_desk_json("lan.json");
  if (!j || !j->is_object()) return t;
  if (auto it = j->find("broadcasts"); it != j->end() && it->is_array()) {
    t.broadcasts.clear();
    for (const auto& b : *it)
      if (b.is_string()) t.broadcasts.push_back(b.get<std::string>());
  }
  if (auto it = j->find("multicast_group"); it != j->end() && it->is_string())
    t.multicast_group = it->get<std::string>();
  return t;
}

}  // namespace pondrel::platform
