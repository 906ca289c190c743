#include "discovery/lan_discovery.hpp"

#include <arpa/inet.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "common/log.hpp"
#include "common/printable.hpp"
#include "crypto/share_keys.hpp"
#include "discovery/candidates.hpp"
#include "discovery/datagram.hpp"
#include "discovery/discovery_socket.hpp"
#include "discovery/ports.hpp"
#include "discovery/remembered.hpp"
#include "discovery/schedule.hpp"
#include "mac/lan/lan_view.hpp"
#include "peer_link/net_tasks.hpp"

namespace pondrel::discovery {

namespace {

const log::Logger kLanDiscoveryLog("pondrel::discovery");

constexpr std::chrono::milliseconds kPassPause{150};
constexpr int kReceivesPerPass = 3;
constexpr std::size_t kReceiveBufferSize = 4096;
constexpr std::chrono::seconds kReopenWait{1};

// The socket with what it was set up for.
struct ConfiguredSocket {
  DiscoverySocket socket;
  std::string share_name;
  std::optional<std::string> password;
  crypto::Key group_key;
  std::string local_device_id;
};

// The probe's answer when it is an IPv4 address other than 0.0.0.0.
std::optional<SocketAddr> probe_local_ipv4() {
  auto text = mac::lan::probe_local_address();
  if (!text) return std::nullopt;
  in_addr a{};
  if (::inet_pton(AF_INET, text->c_str(), &a) != 1 || a.s_addr == 0) return std::nullopt;
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
  return SocketAddr::v4(b[0], b[1], b[2], b[3], 0);
}

class DiscoveryLoop {
 public:
  explicit DiscoveryLoop(LanDiscoveryInputs in) : in_(std::move(in)), schedule_(*in_.clock) {}

  void run() {
    while (running()) {
      apply_credentials(in_.net->share_credentials->current_share_credentials());
      if (!socket_) {
        std::this_thread::sleep_for(kPassPause);
        continue;
      }
      schedule_.forget_old_connects([this](const std::string& id) { return peer_link::peer_device_connected(*in_.net, id); });
      const std::uint16_t listen_port = in_.net->listen_port.load();
      if (listen_port != 0 && schedule_.announcement_due()) announce(listen_port);
      for (int i = 0; i < kReceivesPerPass && running(); ++i) receive_one();
      if (running() && schedule_.remembered_pass_due()) remembered_peer_pass();
      std::this_thread::sleep_for(kPassPause);
    }
    socket_.reset();
  }

 private:
  bool running() const { return in_.core_running->load(); }

  void apply_credentials(ShareCredentials current) {
    if (same_credentials(current, schedule_.credentials_in_use())) return;
    const bool closed_one = socket_ != nullptr;
    socket_.reset();
    schedule_.take_credentials(current);
    if (!current) {
      kLanDiscoveryLog.debug("[core] LAN discovery paused until share name is configured");
      return;
    }
    auto group = mac::lan::discovery_targets("").multicast_group;
    const bool shared = mac::lan::discovery_port_shared();
    auto opened = closed_one ? DiscoverySocket::reopen(kDiscoveryPort, shared, group, kReopenWait)
                             : DiscoverySocket::open(kDiscoveryPort, shared, group);
    if (!opened) {
      kLanDiscoveryLog.warn("[core] LAN discovery unavailable: {}", opened.error().text);
      return;
    }
    socket_ = std::make_unique<ConfiguredSocket>(
        ConfiguredSocket{std::move(*opened), current->share_name, current->password,
                         crypto::hash_share_credentials(current->share_name, current->password),
                         in_.net->local_device_id});
    kLanDiscoveryLog.info("[core] LAN discovery configured");
  }

  void announce(std::uint16_t listen_port) {
    schedule_.mark_announced();
    SocketAddr addr = probe_local_ipv4().value_or(SocketAddr::v4(127, 0, 0, 1, 0));
    addr.port = listen_port;
    wire::Discovery announcement{socket_->share_name, socket_->local_device_id, addr, discovery_port_list(listen_port)};
    const auto datagram = seal_announcement(announcement, socket_->group_key, *in_.random);

    const auto targets = mac::lan::discovery_targets(addr.ip_string());
    std::vector<std::string> destinations;
    if (targets.multicast_group) destinations.push_back(*targets.multicast_group);
    destinations.insert(destinations.end(), targets.broadcasts.begin(), targets.broadcasts.end());
    bool sent = false;
    std::string last_error = "no discovery targets";
    for (const auto& ip : destinations) {
      auto r = socket_->socket.send_to(datagram, ip, kDiscoveryPort);
      if (r)
        sent = true;
      else
        last_error = r.error().text;
    }
    if (sent)
      kLanDiscoveryLog.debug("Announced on LAN: group={}", socket_->share_name);
    else
      kLanDiscoveryLog.debug("[core] LAN discovery broadcast failed: {}", last_error);
  }

  void receive_one() {
    auto got = socket_->socket.receive(buffer_);
    if (!got) return;
    auto announcement = open_announcement(std::span(buffer_.data(), got->size), socket_->group_key,
                                          socket_->share_name, socket_->local_device_id);
    if (!announcement) return;

    std::optional<SocketAddr> self;
    const std::uint16_t listen_port = in_.net->listen_port.load();
    if (auto local = probe_local_ipv4(); local && listen_port != 0) {
      self = *local;
      self->port = listen_port;
    }
    const auto candidates = candidate_addresses(got->source, *announcement, self);
    if (candidates.empty()) return;
    kLanDiscoveryLog.debug("Discovered peer {} candidates: {} (from {})", printable(announcement->device_id),
               describe_addresses(candidates), got->source.to_string());
    const std::string& device = announcement->device_id;
    if (peer_link::peer_device_connected(*in_.net, device) || schedule_.recently_connected(device)) return;
    for (const auto& candidate : candidates) {
      if (peer_link::peer_device_connected(*in_.net, device) || peer_link::peer_address_connected(*in_.net, candidate)) return;
      auto r = peer_link::connect_blocking(in_.net, candidate, *in_.core_running);
      if (r) {
        schedule_.record_connect(device);
        return;
      }
      kLanDiscoveryLog.debug("[core] auto-connect candidate {} failed: {}", candidate.to_string(), r.error().text);
    }
  }

  void remembered_peer_pass() {
    schedule_.mark_remembered_pass();
    for (const auto& target : remembered_peer_targets(in_.known_peers->snapshot())) {
      if (!running()) return;
      if (target.device_id && peer_link::peer_device_connected(*in_.net, *target.device_id)) continue;
      if (peer_link::peer_address_connected(*in_.net, target.addr)) continue;
      Result<void> r;
      if (target.credential) {
        std::optional<std::string> password;
        if (!target.credential->password.empty()) password = target.credential->password;
        r = peer_link::auto_connect_candidate_blocking(in_.net, target.credential->share_name, password, target.addr,
                                                       *in_.core_running);
      } else {
        r = peer_link::connect_blocking(in_.net, target.addr, *in_.core_running);
      }
      if (r) return;
    }
  }

  LanDiscoveryInputs in_;
  DiscoverySchedule schedule_;
  std::unique_ptr<ConfiguredSocket> socket_;
  std::array<std::uint8_t, kReceiveBufferSize> buffer_{};
};

}  // namespace

void run_lan_discovery(LanDiscoveryInputs in) { DiscoveryLoop(std::move(in)).run(); }

std::shared_ptr<LanDiscoveryThread> LanDiscoveryThread::start(LanDiscoveryInputs in) {
  std::shared_ptr<LanDiscoveryThread> t(new LanDiscoveryThread());
  t->thread_ = std::thread([in = std::move(in), finished = t->finished_]() mutable {
    run_lan_discovery(std::move(in));
    finished->store(true);
  });
  return t;
}

void LanDiscoveryThread::join() {
  if (thread_.joinable()) thread_.join();
}

// A thread the stop never waited for is left to end with the process rather
// than taking the process down here.
LanDiscoveryThread::~LanDiscoveryThread() {
  if (thread_.joinable()) thread_.detach();
}

}  // namespace pondrel::discovery
