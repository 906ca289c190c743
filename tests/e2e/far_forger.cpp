#include "e2e/far_forger.hpp"

#include <limits>

#include "wire/routed.hpp"

namespace pondrel::e2e {

namespace {

using namespace std::chrono_literals;

constexpr const char* kForger = "dev-forger";

ScreenFlood::Make forged_states(const Desk& far, std::uint8_t ttl) {
  return [device = far.device_id, addr = far.addr(), ttl](std::uint64_t i) -> wire::Message {
    wire::Routed env = broadcast_from(device, std::numeric_limits<std::uint64_t>::max() / 2 + i,
                                      wire::ScreenShareState{true, true, 0, 0}, addr);
    env.ttl = ttl;
    return env;
  };
}

}  // namespace

FarForger::FarForger(HubStar& d, std::uint8_t ttl)
    : flood_(d.a.addr(), d.a.share, "e2e-password", kForger, forged_states(d.c, ttl), 2s) {
  ready_ = flood_.started() && d.a.sees_online(kForger) &&
           d.a.place({{d.c.device_id, 1920}, {kForger, 3840}, {d.h.device_id, -1920}, {d.b.device_id, -3840}}) &&
           wait_until([&] { return d.c.shows(d.a.device_id, -1920); }) &&
           wait_until([&] { return flood_.sent() >= 2; });
}

}  // namespace pondrel::e2e
