#include "e2e/netns.hpp"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace pondrel::e2e {

namespace {

// Where `ip netns add` puts its names.
const fs::path kNetnsDir = "/run/netns";

const std::string& ip_program() {
  static const std::string found = [] {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
      if (::access(p, X_OK) == 0) return std::string(p);
    return std::string();
  }();
  return found;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s = "ip";
  for (const auto& a : args) s += " " + a;
  return s;
}

std::string octets_text(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

expected<void, std::string> write_sysctl(const std::string& ns, const std::string& key, const std::string& value) {
  bool written = false;
  auto entered = run_in_namespace(ns, [&] {
    std::ofstream out("/proc/sys/" + key);
    out << value;
    out.flush();
    written = static_cast<bool>(out);
  });
  if (!entered) return entered;
  if (!written) return unexpected("cannot set " + key + " in " + ns);
  return {};
}

}  // namespace

IpOutcome run_ip(const std::vector<std::string>& args) {
  IpOutcome r;
  const std::string& program = ip_program();
  if (program.empty()) {
    r.output = "no ip program";
    return r;
  }
  int fds[2];
  // Close-on-exec, so programs other threads start don't hold the write end
  // and keep this read from ending.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.output = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    r.output = "cannot start " + program + ": " + std::strerror(rc);
    return r;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

expected<void, std::string> run_in_namespace(const std::string& name, const std::function<void()>& fn) {
  std::string problem;
  // A network namespace is a per-thread setting, so a thread of our own
  // joins it and the test's other threads stay on the host.
  std::thread t([&] {
    int fd = ::open((kNetnsDir / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      problem = "open namespace " + name + ": " + std::strerror(errno);
      return;
    }
    int rc = ::setns(fd, CLONE_NEWNET);
    int err = errno;
    ::close(fd);
    if (rc != 0) {
      problem = "join namespace " + name + ": " + std::strerror(err);
      return;
    }
    fn();
  });
  t.join();
  if (!problem.empty()) return unexpected(problem);
  return {};
}

bool namespace_exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(kNetnsDir / name, ec);
}

void write_interfaces_lan(const Machine& m) { write_text(m.desk / "lan.json", "{\"mode\": \"interfaces\"}\n"); }

expected<std::unique_ptr<NetnsLan>, std::string> NetnsLan::create(int machines) {
  static std::atomic<int> kits{0};
  const int kit = ++kits;
  const auto pid = static_cast<unsigned>(::getpid());
  std::string prefix = "pdl" + std::to_string(pid) + "-" + std::to_string(kit) + "-";
  return create(machines, prefix);
}

expected<std::unique_ptr<NetnsLan>, std::string> NetnsLan::create(int machines, const std::string& prefix) {
  if (::geteuid() != 0) return unexpected(std::string("network namespaces need root"));
  if (ip_program().empty()) return unexpected(std::string("the ip program (iproute2) is not installed"));
  if (machines < 1 || machines > 250) return unexpected("cannot make a LAN of " + std::to_string(machines));
  // One /24 per kit, from the name, so parallel runs don't share addresses
  // even in their logs.
  const auto h = static_cast<std::uint32_t>(std::hash<std::string>{}(prefix));
  std::unique_ptr<NetnsLan> lan(new NetnsLan(prefix, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h)));
  // On failure the kit goes away here, and its destructor removes whatever
  // part was made.
  if (auto built = lan->build(machines); !built) return unexpected(built.error());
  return lan;
}

NetnsLan::NetnsLan(std::string prefix, std::uint8_t net_a, std::uint8_t net_b)
    : prefix_(std::move(prefix)), net_a_(net_a), net_b_(net_b) {}

expected<void, std::string> NetnsLan::ip(const std::vector<std::string>& args) {
  auto r = run_ip(args);
  if (!r.ok) return unexpected(joined(args) + ": " + r.output);
  return {};
}

expected<void, std::string> NetnsLan::build(int machines) {
  // A run that crashed under the same prefix left these behind.
  std::vector<std::string> leftovers;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kNetnsDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix_, 0) == 0) leftovers.push_back(name);
  }
  for (const auto& name : leftovers)
    if (auto r = ip({"netns", "del", name}); !r) return r;

  switch_ = prefix_ + "s";
  if (auto r = ip({"netns", "add", switch_}); !r) return r;
  const std::string sw = switch_;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-n", sw, "link", "set", "lo", "up"},
           {"-n", sw, "link", "add", "br0", "type", "bridge"},
           {"-n", sw, "addr", "add", bridge_address_text() + "/24", "dev", "br0"},
           {"-n", sw, "link", "set", "br0", "up"},
       })
    if (auto r = ip(args); !r) return r;
  // A new namespace copies the host's IPv4 forwarding setting; the switch
  // must never route anything anywhere.
  if (auto r = write_sysctl(sw, "net/ipv4/ip_forward", "0"); !r) return r;

  for (int i = 0; i < machines; ++i) {
    const std::string m = prefix_ + "m" + std::to_string(i);
    machines_.push_back(m);
    if (auto r = ip({"netns", "add", m}); !r) return r;
    // The pair is made inside the machine's namespace with its other end
    // sent straight to the switch: neither end ever exists on the host.
    const std::string port = "p" + std::to_string(i);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-n", m, "link", "set", "lo", "up"},
             {"-n", m, "link", "add", "eth0", "type", "veth", "peer", "name", port, "netns", sw},
             {"-n", sw, "link", "set", port, "master", "br0", "up"},
             {"-n", m, "addr", "add", address_text(i) + "/24", "dev", "eth0"},
             {"-n", m, "link", "set", "eth0", "up"},
             {"-n", m, "route", "add", "default", "via", bridge_address_text()},
         })
      if (auto r = ip(args); !r) return r;
  }
  return {};
}

NetnsLan::~NetnsLan() {
  // Machines first: their veth ends go with them, and the switch's ends with
  // the switch.
  for (auto it = machines_.rbegin(); it != machines_.rend(); ++it)
    if (namespace_exists(*it))
      if (auto r = ip({"netns", "del", *it}); !r) ADD_FAILURE() << r.error();
  if (!switch_.empty() && namespace_exists(switch_))
    if (auto r = ip({"netns", "del", switch_}); !r) ADD_FAILURE() << r.error();
}

std::array<std::uint8_t, 4> NetnsLan::address(int i) const {
  return {10, net_a_, net_b_, static_cast<std::uint8_t>(i + 1)};
}

std::string NetnsLan::address_text(int i) const { return octets_text(address(i)); }

std::string NetnsLan::bridge_address_text() const { return octets_text({10, net_a_, net_b_, 254}); }

std::vector<std::string> NetnsLan::namespaces() const {
  std::vector<std::string> all{switch_};
  all.insert(all.end(), machines_.begin(), machines_.end());
  return all;
}

void NetnsLan::enter(Machine& m, int i) const { m.launcher = {ip_program(), "netns", "exec", machine(i)}; }

}  // namespace pondrel::e2e
