// The namespace LAN kit: what it builds, that it leaves the host alone and
// nothing behind, and real cores talking across its bridge.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/cores.hpp"
#include "e2e/netns.hpp"

namespace pondrel::e2e {
namespace {

// A namespace LAN or a skip that says why there can't be one here.
#define MAKE_LAN_OR_SKIP(lan, ...)                                              \
  auto lan##_made = NetnsLan::create(__VA_ARGS__);                              \
  if (!lan##_made) GTEST_SKIP() << "no network namespaces: " << lan##_made.error(); \
  NetnsLan& lan = **lan##_made

// What the kit must never change: the host's interfaces and its routes.
std::string host_network() {
  std::set<std::string> names;
  for (const auto& line : lines_of(run_ip({"-o", "link", "show"}).output)) {
    auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    names.insert(line.substr(colon + 2, line.find(':', colon + 2) - colon - 2));
  }
  std::string out;
  for (const auto& n : names) out += n + "\n";
  return out + run_ip({"-4", "route", "show", "table", "all"}).output + run_ip({"-6", "route", "show"}).output;
}

std::string in_ns(const std::string& ns, std::vector<std::string> args) {
  args.insert(args.begin(), {"-n", ns});
  auto r = run_ip(args);
  EXPECT_TRUE(r.ok) << r.output;
  return r.output;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(NetnsLan, BuildsAClosedLanInItsOwnNamespacesAndRemovesItAll) {
  const std::string host_before = host_network();
  std::vector<std::string> names;
  {
    MAKE_LAN_OR_SKIP(lan, 3);
    names = lan.namespaces();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(host_network(), host_before);

    for (int i = 0; i < lan.size(); ++i) {
      SCOPED_TRACE(lan.machine(i));
      EXPECT_TRUE(contains(in_ns(lan.machine(i), {"-o", "link", "show", "lo"}), ",UP"));
      EXPECT_TRUE(contains(in_ns(lan.machine(i), {"-4", "-o", "addr", "show", "dev", "eth0"}),
                           " " + lan.address_text(i) + "/24 "));
      EXPECT_TRUE(contains(in_ns(lan.machine(i), {"route", "show", "default"}), "via " + lan.bridge_address_text()));
    }
    const std::string sw = lan.switch_namespace();
    std::string ports = in_ns(sw, {"-o", "link", "show", "master", "br0"});
    for (const char* port : {"p0@", "p1@", "p2@"}) EXPECT_TRUE(contains(ports, port)) << ports;
    EXPECT_TRUE(contains(in_ns(sw, {"-4", "-o", "addr", "show", "dev", "br0"}), lan.bridge_address_text() + "/24"));
    // No way out: the switch knows no route beyond the /24 and forwards nothing.
    EXPECT_EQ(in_ns(sw, {"route", "show", "default"}), "");
    std::string forwarding;
    ASSERT_TRUE(run_in_namespace(sw, [&] {
      std::ifstream in("/proc/sys/net/ipv4/ip_forward");
      std::getline(in, forwarding);
    }));
    EXPECT_EQ(forwarding, "0");
  }
  std::string listed = run_ip({"netns", "list"}).output;
  for (const auto& n : names) {
    EXPECT_FALSE(namespace_exists(n)) << n;
    EXPECT_FALSE(contains(listed, n)) << listed;
  }
  EXPECT_EQ(host_network(), host_before);
}

TEST(NetnsLan, AddressProbeInAMachineGivesItsOwnAddress) {
  MAKE_LAN_OR_SKIP(lan, 2);
  for (int i = 0; i < lan.size(); ++i) {
    std::string seen;
    // Connecting a UDP socket only picks a route and a source address; no
    // datagram goes anywhere.
    ASSERT_TRUE(run_in_namespace(lan.machine(i), [&] {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(80);
      ::inet_pton(AF_INET, "8.8.8.8", &to.sin_addr);
      sockaddr_in local{};
      socklen_t len = sizeof local;
      char text[INET_ADDRSTRLEN] = {};
      if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
      ::close(fd);
      seen = text;
    }));
    EXPECT_EQ(seen, lan.address_text(i));
  }
}

TEST(NetnsLan, LeftoversOfACrashedRunUnderTheSamePrefixAreRemovedFirst) {
  const std::string prefix = "pdl" + std::to_string(::getpid()) + "-x-";
  std::vector<std::string> left;
  {
    MAKE_LAN_OR_SKIP(crashed, 3, prefix);
    left = crashed.namespaces();
    // Stands for a run that died without its destructor.
    static_cast<void>(crashed_made->release());
  }
  for (const auto& n : left) ASSERT_TRUE(namespace_exists(n)) << n;
  {
    auto again = NetnsLan::create(2, prefix);
    ASSERT_TRUE(again) << again.error();
    // The third machine of the crashed run is not part of the new LAN.
    EXPECT_FALSE(namespace_exists(left.back()));
    EXPECT_EQ(in_ns((*again)->switch_namespace(), {"-o", "link", "show", "master", "br0"}).find("p2@"),
              std::string::npos);
  }
  for (const auto& n : left) EXPECT_FALSE(namespace_exists(n)) << n;
}

// A core on a machine inside one of the LAN's namespaces, with a GUI
// attached: peers count it as connected only while its screen is online.
struct NsCore : Core {
  NsCore(const NetnsLan& lan, int i, std::string id) : Core(std::move(id), "desk", "pw") {
    lan.enter(m, i);
    write_interfaces_lan(m);
  }
};

TEST(NetnsLan, CoresInTwoNamespacesConnectAcrossTheBridge) {
  MAKE_LAN_OR_SKIP(lan, 2);
  NsCore a(lan, 0, "dev-a"), b(lan, 1, "dev-b");
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(b.start());
  // The launcher runs the core in place, so killing the handle's pid ends
  // the core itself.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(a.p.pid()) + "/exe").filename(), "pondrel-core");
  a.dial(SocketAddr::v4(lan.address(1), b.port));
  ASSERT_TRUE(wait_until([&] { return a.connected() == 1 && b.connected() == 1; }))
      << a.p.stderr_text() << b.p.stderr_text();
  // The link runs between the namespaces' own addresses, not over loopback.
  EXPECT_TRUE(contains(a.p.stderr_text(), "authenticated via " + lan.address_text(1) + ":" + std::to_string(b.port)))
      << a.p.stderr_text();
}

}  // namespace
}  // namespace pondrel::e2e
