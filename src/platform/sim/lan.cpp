#include "platform/lan.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "platform/sim/desk.hpp"

namespace pondrel::platform {

// lan.json picks one of two LANs.
//
// Loopback (the default, and any file without "mode": "interfaces"): several
// cores on one host stand for machines of one LAN and nothing we run ever
// reaches a real network. The probe answers 127.0.0.1 ("local_address" may
// name another address, or be null for a machine on which every probe
// target fails); announcements go to 127.255.255.255 and 127.0.0.255 (or the
// "broadcasts" listed); there is never a multicast group, since joining one
// would send a membership report out of the host's real interface; and the
// discovery port is shared, so every core on the host binds it and each
// receives the loopback broadcasts.
//
// Interfaces ({"mode": "interfaces"}, written only by tests into desks whose
// core runs in a network namespace the test made): the machine's real
// interfaces, used as a Mac uses its own.

namespace {

constexpr const char* kLoopbackAddress = "127.0.0.1";
const std::vector<std::string> kLoopbackBroadcasts{"127.255.255.255", "127.0.0.255"};
constexpr const char* kLimitedBroadcast = "255.255.255.255";
constexpr const char* kDiscoveryGroup = "239.255.255.250";
// Tried in this order; the first whose route gives a local address wins.
constexpr std::array<std::pair<const char*, std::uint16_t>, 5> kProbeTargets{{
    {"8.8.8.8", 80}, {"1.1.1.1", 80}, {"223.5.5.5", 80}, {"192.168.0.1", 80}, {"10.0.0.1", 80}}};

std::optional<nlohmann::json> lan_file() {
  auto j = sim::read_desk_json("lan.json");
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

bool interfaces_mode(const std::optional<nlohmann::json>& j) {
  if (!j) return false;
  auto it = j->find("mode");
  return it != j->end() && it->is_string() && it->get<std::string>() == "interfaces";
}

// A UDP socket connected to the target sends nothing; the kernel only picks
// the route and with it the local address.
std::optional<std::string> probe_one(const char* ip, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &target.sin_addr);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
      local.sin_addr.s_addr != htonl(INADDR_ANY)) {
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) out = text;
  }
  ::close(fd);
  return out;
}

std::optional<std::string> probe_interfaces() {
  for (const auto& [ip, port] : kProbeTargets)
    if (auto found = probe_one(ip, port)) return found;
  return std::nullopt;
}

// The /24 broadcast of a usable IPv4 address; nothing for 0.0.0.0, 127.x
// and anything that is not IPv4.
std::optional<std::string> subnet_broadcast(std::string_view ip) {
  in_addr a{};
  const std::string text(ip);
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  const std::uint32_t host = ntohl(a.s_addr);
  if (host == 0 || (host >> 24) == 127) return std::nullopt;
  in_addr b{};
  b.s_addr = htonl(host | 0xFFu);
  char out[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &b, out, sizeof out)) return std::nullopt;
  return std::string(out);
}

}  // namespace

std::optional<std::string> probe_local_address() {
  auto j = lan_file();
  if (interfaces_mode(j)) return probe_interfaces();
  if (!j || !j->contains("local_address")) return kLoopbackAddress;
  const auto& a = (*j)["local_address"];
  if (!a.is_string()) return std::nullopt;
  return a.get<std::string>();
}

DiscoveryTargets discovery_targets(std::string_view announced_ip) {
  auto j = lan_file();
  if (interfaces_mode(j)) {
    DiscoveryTargets t{{kLimitedBroadcast}, kDiscoveryGroup};
    if (auto subnet = subnet_broadcast(announced_ip)) t.broadcasts.push_back(*subnet);
    return t;
  }
  DiscoveryTargets t{kLoopbackBroadcasts, std::nullopt};
  if (!j) return t;
  if (auto it = j->find("broadcasts"); it != j->end() && it->is_array()) {
    t.broadcasts.clear();
    for (const auto& b : *it)
      if (b.is_string()) t.broadcasts.push_back(b.get<std::string>());
  }
  return t;
}

bool discovery_port_shared() { return !interfaces_mode(lan_file()); }

}  // namespace pondrel::platform
