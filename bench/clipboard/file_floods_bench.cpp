// A real core under the file traffic any peer of it can send at will, and
// what an honest peer gets meanwhile:
// - requests N: core A offers a folder (a sparse 64 MiB file and a 1 KiB
//   one). A peer that reads everything it is sent asks for the large file N
//   times over, each under a transfer of its own. Shown: the honest peer's
//   1 KiB fetch and 64 MiB fetch (--limit seconds at most, 10 by default)
//   before and under the flood, A's threads, open files and resident size,
//   and A's threads 5 s after the flooding peer left (and --after seconds,
//   when longer).
// - chunks: core B with sharing on. A peer offers B a batch of 40 files of
//   16 MiB and streams every one of them in, though nobody on B asked for
//   them. Shown: B's resident size before, right after, --later seconds
//   later (5 by default), after the peer left, and after 20 newer offers
//   from another peer; and its peak.
// The core under test is PONDREL_E2E_CORE (the built one by default), so
// bench/peerlink/floods.sh runs this against two builds in one go.
//
// Run: file_floods_bench [requests N]... [chunks] [--limit S] [--after S] [--later S]
// (none of requests and chunks: requests 300, requests 1500 and chunks)
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/ids.hpp"
#include "common/random.hpp"
#include "core_ipc/core_command.hpp"
#include "e2e/cores.hpp"
#include "e2e/peer_floods.hpp"
#include "e2e/test_peer.hpp"
#include "support/proc_memory.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kShare = "bench-files-share";
const std::string kPassword = "bench-files-password";
constexpr std::uint64_t kLarge = 64ull * 1024 * 1024;
constexpr std::size_t kSmall = 1024;

struct Settings {
  std::chrono::seconds limit{10};  // for one honest fetch
  std::chrono::seconds after{5};   // after the flooding peer left
  std::chrono::seconds later{5};   // after the chunk flood
};

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double mib_of_kb(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Usage {
  long threads = 0;
  long files = 0;
  long rss_kb = 0;
};

long open_files(pid_t pid) {
  long n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

Usage usage_of(pid_t pid) {
  return {testing::proc_status_kb(pid, "Threads"), open_files(pid), testing::proc_status_kb(pid, "VmRSS")};
}

std::string shown(const Usage& u) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "threads=%ld open_files=%ld rss=%.1f MiB", u.threads, u.files, mib_of_kb(u.rss_kb));
  return buf;
}

struct Fetch {
  std::uint64_t bytes = 0;
  bool ended = false;
  steady::duration took{};
};

std::string shown(const Fetch& f, std::uint64_t size) {
  char buf[128];
  if (f.ended)
    std::snprintf(buf, sizeof buf, "%.1f ms", ms(f.took));
  else
    std::snprintf(buf, sizeof buf, "%llu of %llu bytes in %.1f s", static_cast<unsigned long long>(f.bytes),
                  static_cast<unsigned long long>(size), ms(f.took) / 1000.0);
  return buf;
}

// One file fetched over the wire by the honest peer, `limit` at most.
Fetch fetch(e2e::TestPeer& peer, std::uint64_t batch, std::uint64_t file, steady::duration limit) {
  Fetch f;
  clipboard::IdMaker ids(os_random());
  const std::uint64_t transfer = ids.next();
  const auto start = steady::now();
  peer.send(wire::ClipFilesRequest{batch, transfer, file, 0});
  while (steady::now() - start < limit) {
    auto m = peer.next(100ms);
    if (!m) continue;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&*m); c && c->transfer_id == transfer) f.bytes += c->data.size();
    if (auto* e = std::get_if<wire::ClipFileEnd>(&*m); e && e->transfer_id == transfer) {
      f.ended = true;
      break;
    }
  }
  f.took = steady::now() - start;
  return f;
}

std::uint64_t id_of(const wire::ClipFilesOffer& offer, const std::string& name) {
  for (const auto& e : offer.files)
    if (e.name == name) return e.id;
  return 0;
}

void requests(std::size_t count, const Settings& set) {
  e2e::Core a("bench-files-a", kShare, kPassword);
  a.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
  a.start();
  const fs::path folder = a.m.root / "batch";
  fs::create_directories(folder);
  std::ofstream(folder / "large.bin", std::ios::binary).close();
  fs::resize_file(folder / "large.bin", kLarge);
  std::ofstream(folder / "small.bin", std::ios::binary) << std::string(kSmall, 's');

  e2e::TestPeer honest("bench-honest", kShare, kPassword, e2e::TestPeer::Mode::Wire);
  std::optional<e2e::FileRequestFlood> flood;
  flood.emplace(a.addr(), kShare, kPassword);
  if (!honest.dial(a.addr()) || !flood->started() || !e2e::wait_until([&] { return a.connected() == 2; })) {
    std::printf("requests %zu: the peers did not link\n", count);
    return;
  }
  a.m.sim({"copy-files", folder.string()});
  auto offer = honest.next_of<wire::ClipFilesOffer>(10s);
  if (!offer || !flood->offer()) {
    std::printf("requests %zu: no offer\n", count);
    return;
  }
  const std::uint64_t small = id_of(*offer, "small.bin"), large = id_of(*offer, "large.bin");
  const pid_t pid = a.p.pid();

  const Usage idle = usage_of(pid);
  const Fetch quiet_small = fetch(honest, offer->batch_id, small, set.limit);
  const Fetch quiet_large = fetch(honest, offer->batch_id, large, set.limit);

  if (!flood->request(offer->batch_id, large, count,
                      [&] { return a.count("[clip:lifecycle] request_received batch="); }))
    std::printf("requests %zu: the core took only %zu of them\n", count,
                a.count("[clip:lifecycle] request_received batch="));
  std::this_thread::sleep_for(1s);
  const Usage flooded = usage_of(pid);
  const Fetch flooded_small = fetch(honest, offer->batch_id, small, set.limit);
  const Fetch flooded_large = fetch(honest, offer->batch_id, large, set.limit);
  const Usage later = usage_of(pid);

  flood->leave();
  const auto left = steady::now();
  std::this_thread::sleep_until(left + 5s);
  const Usage after_5s = usage_of(pid);
  std::optional<Usage> after_long;
  if (set.after > 5s) {
    std::this_thread::sleep_until(left + set.after);
    after_long = usage_of(pid);
  }

  std::printf("requests %zu:\n", count);
  std::printf("  idle: %s\n", shown(idle).c_str());
  std::printf("  without the flood: 1 KiB fetch %s, 64 MiB fetch %s\n", shown(quiet_small, kSmall).c_str(),
              shown(quiet_large, kLarge).c_str());
  std::printf("  flooded: %s; refused requests logged: %zu\n", shown(flooded).c_str(),
              a.count("[clip:lifecycle] refusing file request"));
  std::printf("  under the flood: 1 KiB fetch %s, 64 MiB fetch %s; then %s\n", shown(flooded_small, kSmall).c_str(),
              shown(flooded_large, kLarge).c_str(), shown(later).c_str());
  std::printf("  the flooding peer read %.1f MiB\n", static_cast<double>(flood->bytes()) / (1 << 20));
  std::printf("  5 s after the flooding peer left: %s\n", shown(after_5s).c_str());
  if (after_long)
    std::printf("  %lld s after the flooding peer left: %s\n", static_cast<long long>(set.after.count()),
                shown(*after_long).c_str());
  flood.reset();
  a.stop();
}

void chunks(const Settings& set) {
  clipboard::IdMaker ids(os_random());
  e2e::Core b("bench-chunks-b", kShare, kPassword);
  b.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
  b.start();
  b.send(core_ipc::SetSharing{true});
  e2e::wait_until([&] {
    auto st = b.status();
    return st && st->sharing_enabled;
  });
  const pid_t pid = b.p.pid();
  std::optional<e2e::TestPeer> attacker;
  attacker.emplace("bench-chunk-flood", kShare, kPassword, e2e::TestPeer::Mode::Wire);
  if (!attacker->dial(b.addr())) {
    std::printf("chunks: the peer did not link\n");
    return;
  }
  constexpr std::uint64_t kFiles = 40, kFileSize = 16ull * 1024 * 1024, kChunk = 16 * 1024;
  const std::uint64_t batch = ids.next();
  std::vector<wire::ClipFileEntry> entries;
  for (std::uint64_t i = 1; i <= kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    entries.push_back({batch + i, wire::ClipFileKind::File, std::nullopt, name, name, kFileSize, 0});
  }
  attacker->send(wire::ClipFilesOffer{batch, entries, false});
  e2e::wait_until([&] { return b.count("recv_batch_registered batch=" + std::to_string(batch)) == 1; });
  testing::reset_peak_rss(pid);
  const long before_kb = testing::proc_status_kb(pid, "VmRSS");

  const std::vector<std::uint8_t> data(kChunk, 'x');
  const auto start = steady::now();
  for (std::uint64_t i = 1; i <= kFiles; ++i) {
    const std::uint64_t transfer = ids.next();
    attacker->send(wire::ClipFileStart{transfer, batch + i, 0, "f", kFileSize, 0});
    for (std::uint32_t seq = 0; seq < kFileSize / kChunk; ++seq)
      attacker->send(wire::ClipFileChunk{transfer, batch + i, 0, seq, data});
  }
  // Every file's start has reached B's engine; its last file's chunks
  // follow within a moment.
  e2e::wait_until([&] { return b.count("recv_file_start batch=") >= kFiles; }, 60s);
  std::this_thread::sleep_for(2s);
  const double sent_s = ms(steady::now() - start) / 1000.0;
  const long flooded_kb = testing::proc_status_kb(pid, "VmRSS");
  std::this_thread::sleep_for(set.later);
  const long later_kb = testing::proc_status_kb(pid, "VmRSS");
  attacker.reset();
  std::this_thread::sleep_for(3s);
  const long left_kb = testing::proc_status_kb(pid, "VmRSS");

  e2e::TestPeer other("bench-chunk-other", kShare, kPassword, e2e::TestPeer::Mode::Wire);
  if (other.dial(b.addr()))
    for (int i = 0; i < 20; ++i) {
      const std::uint64_t newer = ids.next();
      other.send(wire::ClipFilesOffer{
          newer, {{newer + 1, wire::ClipFileKind::File, std::nullopt, "n.txt", "n.txt", 4, 0}}, false});
    }
  std::this_thread::sleep_for(3s);
  const long newer_kb = testing::proc_status_kb(pid, "VmRSS");
  const long peak_kb = testing::proc_status_kb(pid, "VmHWM");
  std::printf(
      "chunks: %llu files of %llu MiB pushed in %.1f s; B's resident size: before %.1f MiB, after the flood %.1f MiB, "
      "%lld s later %.1f MiB, after the peer left %.1f MiB, after 20 newer offers %.1f MiB; peak %.1f MiB\n",
      static_cast<unsigned long long>(kFiles), static_cast<unsigned long long>(kFileSize >> 20), sent_s,
      mib_of_kb(before_kb), mib_of_kb(flooded_kb), static_cast<long long>(set.later.count()), mib_of_kb(later_kb), mib_of_kb(left_kb), mib_of_kb(newer_kb),
      mib_of_kb(peak_kb));
  b.stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> counts;
  bool run_chunks = false;
  Settings set;
  const auto seconds = [&](int& i) { return std::chrono::seconds(std::atoi(argv[++i])); };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "requests") == 0 && i + 1 < argc) counts.push_back(std::strtoul(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "chunks") == 0) run_chunks = true;
    else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) set.limit = seconds(i);
    else if (std::strcmp(argv[i], "--after") == 0 && i + 1 < argc) set.after = seconds(i);
    else if (std::strcmp(argv[i], "--later") == 0 && i + 1 < argc) set.later = seconds(i);
  }
  if (counts.empty() && !run_chunks) {
    counts = {300, 1500};
    run_chunks = true;
  }
  std::printf("core: %s\n", e2e::core_program().c_str());
  for (auto n : counts) requests(n, set);
  if (run_chunks) chunks(set);
  return 0;
}
