// A hub whose own peer stops reading, and what the hub relays meanwhile,
// against a real core (PONDREL_E2E_CORE, the built one by default, so
// bench/peerlink/floods.sh runs this against two builds in one go):
// - times: desks A, B and C (A dialled B and C, so B and C reach each other
//   only through A), B's pointer on A. With a peer of A's that asks for a
//   large file A copied and then reads nothing ("stalled"), and with that
//   peer reading all it is sent ("control"): B copies a 1 MiB text that C pastes, 2 s later B types a
//   key, 3 s after the copy B copies a short text; the times until A posts
//   the key and until C has each text.
// - flood: with the stalled peer, one wire peer of A's sends another 600
//   envelopes through A; the time until the other got them all, and A's
//   lines of envelopes it dropped for that other peer.
// - large: no stalled peer; B copies a 64 MiB text and C pastes it, all of
//   it relayed by A: the time until C has it, and A's lines for relayed
//   messages it dropped.
// Each run starts fresh desks.
//
// Run: hub_relay_bench [times] [flood] [large] [--runs N] [--limit SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/hub_relay.hpp"
#include "e2e/peer_floods.hpp"

namespace {

using namespace pondrel;
using std::chrono::milliseconds;

std::string shown(const std::optional<milliseconds>& t, milliseconds limit) {
  if (!t) return "more than " + std::to_string(limit.count() / 1000) + " s";
  return std::to_string(t->count()) + " ms";
}

// Median of the runs that finished, and how many did not.
std::string median(std::vector<std::optional<milliseconds>> all, milliseconds limit) {
  std::vector<long> done;
  for (const auto& t : all)
    if (t) done.push_back(static_cast<long>(t->count()));
  std::sort(done.begin(), done.end());
  std::string out = done.empty() ? "none finished" : "median " + std::to_string(done[done.size() / 2]) + " ms";
  if (done.size() < all.size())
    out += ", " + std::to_string(all.size() - done.size()) + " of " + std::to_string(all.size()) + " more than " +
           std::to_string(limit.count() / 1000) + " s";
  return out;
}

struct Series {
  std::vector<std::optional<milliseconds>> key, large, small;
};

void times(bool stalled, int runs, milliseconds limit, Series& s) {
  const char* mode = stalled ? "stalled" : "control";
  for (int r = 1; r <= runs; ++r) {
    e2e::HubRelay hub;
    hub.start();
    if (stalled)
      hub.stall();
    else
      hub.keep_up();
    const e2e::RelayTimes t = hub.measure(limit, true);
    s.key.push_back(t.key);
    s.large.push_back(t.large_text);
    s.small.push_back(t.short_text);
    std::printf("times %s run %d: B's key on A %s, 1 MiB text on C %s, short text on C %s\n", mode, r,
                shown(t.key, limit).c_str(), shown(t.large_text, limit).c_str(), shown(t.short_text, limit).c_str());
    std::fflush(stdout);
  }
}

void flood(int runs, milliseconds limit) {
  std::vector<std::optional<milliseconds>> all;
  for (int r = 1; r <= runs; ++r) {
    e2e::HubRelay hub;
    hub.start();
    hub.stall();
    all.push_back(hub.relay_flood(600, limit));
    const std::string dropped = "peer not taking relayed messages; dropping addr=" +
                                e2e::linked_address(hub.a, "hub-flood-to") + " ";
    std::printf("flood run %d: 600 relayed envelopes through A after %s; A's lines of envelopes dropped for "
                "their peer: %zu\n",
                r, shown(all.back(), limit).c_str(), hub.a.count(dropped));
    std::fflush(stdout);
  }
  std::printf("flood: %s\n", median(all, limit).c_str());
}

void large(int runs, milliseconds limit) {
  std::vector<std::optional<milliseconds>> all;
  for (int r = 1; r <= runs; ++r) {
    e2e::HubRelay hub;
    hub.start();
    all.push_back(hub.text_through(64 * 1024 * 1024, limit));
    std::printf("large run %d: 64 MiB text relayed to C after %s; A's lines of relayed messages dropped: %zu\n", r,
                shown(all.back(), limit).c_str(), hub.a.count("peer not taking relayed messages"));
    std::fflush(stdout);
  }
  std::printf("large: %s\n", median(all, limit).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool run_times = false, run_flood = false, run_large = false;
  int runs = 3;
  milliseconds limit{90000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "times") == 0) run_times = true;
    if (std::strcmp(argv[i], "flood") == 0) run_flood = true;
    if (std::strcmp(argv[i], "large") == 0) run_large = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) limit = milliseconds(1000 * std::atoll(argv[++i]));
  }
  if (!run_times && !run_flood && !run_large) run_times = run_flood = run_large = true;
  std::printf("core: %s\n", e2e::core_program().c_str());
  if (run_times) {
    std::map<bool, Series> series;
    // Interleaved, so a change in the machine's load touches both alike.
    for (int r = 0; r < runs; ++r)
      for (bool stalled : {false, true}) times(stalled, 1, limit, series[stalled]);
    for (bool stalled : {false, true}) {
      const Series& s = series[stalled];
      std::printf("times %s: key %s; 1 MiB text %s; short text %s\n", stalled ? "stalled" : "control",
                  median(s.key, limit).c_str(), median(s.large, limit).c_str(), median(s.small, limit).c_str());
    }
  }
  if (run_flood) flood(runs, limit);
  if (run_large) large(runs, limit);
  return 0;
}
