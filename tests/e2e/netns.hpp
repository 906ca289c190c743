#pragma once
// A private LAN of network namespaces for end-to-end tests: N machine
// namespaces, each joined by a veth pair to a bridge that lives in a "switch"
// namespace of its own. Everything is made inside namespaces the kit creates,
// so the host's own namespace, interfaces and routes are never touched, and
// there is no path out: the switch has no route beyond the /24 and forwards
// nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {

struct IpOutcome {
  bool ok = false;
  std::string output;  // standard output and error together
};

// Runs the system's ip program with args (no shell in between).
IpOutcome run_ip(const std::vector<std::string>& args);

// Runs fn on a thread of its own that has joined the named namespace; the
// rest of the process stays where it is.
expected<void, std::string> run_in_namespace(const std::string& name, const std::function<void()>& fn);

// Whether a namespace of that name exists.
bool namespace_exists(const std::string& name);

// Gives the machine's desk the LAN view {"mode": "interfaces"}: the desk
// then uses the real interfaces of the namespace its programs run in.
void write_interfaces_lan(const Machine& m);

class NetnsLan {
 public:
  // A LAN of `machines` namespaces under a name prefix unique to this run.
  // The error says why it can't be made here (not root, no ip, no
  // CAP_NET_ADMIN, ...); a test skips on it. Whatever was made before a
  // failure is removed again.
  static expected<std::unique_ptr<NetnsLan>, std::string> create(int machines);
  // The same under a given prefix; namespaces left under it by a run that
  // crashed are removed first.
  static expected<std::unique_ptr<NetnsLan>, std::string> create(int machines, const std::string& prefix);

  ~NetnsLan();  // removes every namespace, and with them the links and the bridge
  NetnsLan(const NetnsLan&) = delete;
  NetnsLan& operator=(const NetnsLan&) = delete;

  int size() const { return static_cast<int>(machines_.size()); }
  const std::string& machine(int i) const { return machines_.at(static_cast<std::size_t>(i)); }
  const std::string& switch_namespace() const { return switch_; }
  // Machine i has host number i + 1 on the /24; the bridge has .254.
  std::array<std::uint8_t, 4> address(int i) const;
  std::string address_text(int i) const;
  std::string bridge_address_text() const;
  // Every namespace of the kit, the switch first.
  std::vector<std::string> namespaces() const;

  // Programs of m (start, start_core, run, sim) run inside machine i's
  // namespace from now on, with m's environment.
  void enter(Machine& m, int i) const;

 private:
  NetnsLan(std::string prefix, std::uint8_t net_a, std::uint8_t net_b);
  expected<void, std::string> build(int machines);
  expected<void, std::string> ip(const std::vector<std::string>& args);

  std::string prefix_;
  std::uint8_t net_a_, net_b_;
  std::string switch_;
  std::vector<std::string> machines_;
};

}  // namespace pondrel::e2e
