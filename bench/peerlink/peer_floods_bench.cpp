// A real core under the floods that anyone, or any peer, can send it, and
// what an honest peer sees meanwhile:
// - slots: 16 connections that never say a word, four from each of
//   127.0.0.2 to 127.0.0.5, each opened again as soon as the core closes it;
//   an honest peer from 127.0.0.1 dials 40 times, one dial every half
//   second, and counts the dials whose link came up within a second.
// - keys: desks A and B with A's pointer on B; B's clipboard worker stalled
//   (B's pasteboard held) while a third peer sends B 2,000 texts; A copies a
//   text and types a key; the time until B posts the key (10 s at most),
//   beside the same key typed before the flood.
// The core under test is PONDREL_E2E_CORE (the built one by default), so
// bench/peerlink/floods.sh runs this against two builds in one go.
//
// Run: peer_floods_bench [slots] [keys] [--runs N]
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desks.hpp"
#include "e2e/peer_floods.hpp"
#include "e2e/test_peer.hpp"
#include "peer_link/net_tasks.hpp"
#include "wire/traffic_class.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string shown(const std::optional<steady::duration>& d) {
  if (!d) return "more than 10 s";
  return std::to_string(static_cast<long>(ms(*d))) + " ms";
}

// The link of a fresh peer up within `limit`: the time it took, or nothing.
std::optional<steady::duration> dial_once(const SocketAddr& core, int attempt, steady::duration limit) {
  e2e::TestPeer peer("bench-honest-" + std::to_string(attempt), "bench-share", "bench-password",
                     e2e::TestPeer::Mode::Wire);
  const auto start = steady::now();
  auto dialled = asio::co_spawn(peer.net->executor, peer_link::connect_to_address(peer.net, core, 5s, true),
                                asio::use_future)
                     .get();
  if (!dialled) return std::nullopt;
  while (steady::now() - start < limit) {
    if (peer_link::peer_address_connected(*peer.net, core)) return steady::now() - start;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

void slots() {
  e2e::Core core("bench-slots", "bench-share", "bench-password");
  core.own_ports();
  core.start();
  e2e::SilentConnections attack(core.port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, 4);
  e2e::wait_until([&] { return attack.connected() == 16; });
  std::vector<double> took;
  constexpr int kDials = 40;
  auto next = steady::now();
  for (int i = 0; i < kDials; ++i) {
    std::this_thread::sleep_until(next);
    next = steady::now() + 500ms;
    if (auto t = dial_once(core.addr(), i, 1s)) took.push_back(ms(*t));
  }
  std::sort(took.begin(), took.end());
  std::printf("slots: honest dials whose link came up within 1 s: %zu of %d", took.size(), kDials);
  if (!took.empty()) std::printf("; median %.1f ms, slowest %.1f ms", took[took.size() / 2], took.back());
  std::printf("; attack connections opened: %zu\n", attack.opened());
}

void keys(int run) {
  e2e::Desk a, b;
  a.start();
  b.start();
  e2e::AttachedGuis guis(std::vector<const e2e::Machine*>{&a.m, &b.m});
  a.dial(b);
  if (!a.sees_online(b.device_id)) {
    std::printf("keys run %d: the desks did not pair\n", run);
    return;
  }
  e2e::arrange(a, {{&b, 1920}});
  a.m.sim({"move", "1001", "500"});
  a.m.sim({"move", "5000", "500"});
  if (!e2e::wait_until([&] { return !e2e::posted(b.m, 5).empty(); })) {
    std::printf("keys run %d: the pointer did not cross to B\n", run);
    return;
  }
  // The same key without a flood, for the time the desks' own steps take.
  auto key_delay = [&](const std::string& code) -> std::optional<steady::duration> {
    const auto start = steady::now();
    a.m.sim({"key", "down", code});
    const bool seen = e2e::wait_until(
        [&] {
          const auto keys = e2e::posted(b.m, 10);
          return std::find(keys.begin(), keys.end(), code) != keys.end();
        },
        10s);
    const auto took = steady::now() - start;
    a.m.sim({"key", "up", code});
    if (!seen) return std::nullopt;
    return took;
  };
  const auto quiet = key_delay("1");
  e2e::PasteboardHold hold(b.m);
  e2e::ClipboardFlood flood(b.addr(), "e2e-share", "e2e-password", 2000);
  e2e::wait_until([&] { return flood.sent() >= 1000 || flood.done(); });
  std::this_thread::sleep_for(300ms);
  a.m.copy_text(std::string(wire::kSmallClipTextLimit + 1, 'a'));
  a.p.wait_for_stderr("[clip:text] local large text offer published");
  std::this_thread::sleep_for(300ms);
  const auto flooded = key_delay("0");
  std::printf("keys run %d: without a flood B posted A's key after %s; under the flood (%zu texts sent) after %s\n",
              run, shown(quiet).c_str(), flood.sent(), shown(flooded).c_str());
  hold.release();
  flood.stop();
  a.stop();
  b.stop();
}

}  // namespace

int main(int argc, char** argv) {
  bool run_slots = false, run_keys = false;
  int runs = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "slots") == 0) run_slots = true;
    if (std::strcmp(argv[i], "keys") == 0) run_keys = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  }
  if (!run_slots && !run_keys) run_slots = run_keys = true;
  std::printf("core: %s\n", e2e::core_program().c_str());
  if (run_slots) slots();
  if (run_keys)
    for (int r = 1; r <= runs; ++r) keys(r);
  return 0;
}
