// File bytes from a real core's sender to the receiving engine's file
// broker, which writes them to disk, beside the same number of bytes over
// one plain loopback TCP connection in the same run. A is a pondrel-core
// process with the files copied on its desk; the receiver is the core's
// network stack, clipboard worker and engine in this process (the test
// peer), so its broker can be called as the core's paste roads call it.
//
// BM_OneLargeFile: one file (sparse, so the disk is not what is timed).
// BM_ManySmallFiles: 10,000 files of 1 KiB, each fetched on its own as the
// paste roads ask for them, by one thread or several at once.
// Counters: the raw TCP time, core time over raw time (`ratio`), the share
// of raw TCP's rate the cores reach (`rate_share`), and each side's peak
// resident size above its size before the run.
//
// Run: clipboard_file_bench [--benchmark_filter=...]; PONDREL_BENCH_SMOKE=1
// runs tiny sizes only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/memory_use.hpp"
#include "core_text_pair.hpp"
#include "e2e/cores.hpp"
#include "e2e/test_peer.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace pondrel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Files = std::multimap<std::string, std::shared_ptr<clipboard_engine::RemoteFileEntry>>;

bool smoke() {
  const char* s = std::getenv("PONDREL_BENCH_SMOKE");
  return s != nullptr && *s == '1';
}

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

// Core A, and the receiving engine linked to it.
struct FilePair {
  e2e::Core a{"bench-files-a", "Bench Files", "secret"};
  testing::TempDir scratch{"pondrel-filebench"};
  std::optional<e2e::TestPeer> b;
  bool ready = false;

  FilePair() {
    a.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    a.start();
    b.emplace("bench-files-b", "Bench Files", "secret", e2e::TestPeer::Mode::Engine, scratch.path() / "cache");
    ready = b->dial(a.addr()) && e2e::wait_until([&] { return a.connected() == 1; });
  }
  ~FilePair() { a.stop(); }

  // Copies the paths on A's desk; the receiver's files once it registered
  // all `count` of them.
  Files copy(const std::vector<fs::path>& paths, std::size_t count) {
    std::vector<std::string> args{"copy-files"};
    for (const auto& p : paths) args.push_back(p.string());
    if (a.m.sim(args).status.code != 0) return {};
    Files files;
    e2e::wait_until(
        [&] {
          files = b->remote_files();
          return files.size() >= count;
        },
        60s);
    return files;
  }
};

struct Memory {
  long a_idle = 0, b_idle = 0;
  void start(pid_t a) {
    a_idle = bench::proc_status_kb(a, "VmRSS");
    b_idle = bench::proc_status_kb(::getpid(), "VmRSS");
    bench::reset_peak_rss(a);
    bench::reset_peak_rss(::getpid());
  }
  long a_peak = 0, b_peak = 0;  // above idle, the largest of the runs
  void stop(pid_t a) {
    a_peak = std::max(a_peak, bench::proc_status_kb(a, "VmHWM") - a_idle);
    b_peak = std::max(b_peak, bench::proc_status_kb(::getpid(), "VmHWM") - b_idle);
  }
};

void report(benchmark::State& state, double core_total, double raw_total, std::uint64_t bytes, const Memory& mem) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["raw_tcp_ms"] = raw_total / n * 1000.0;
  state.counters["ratio"] = raw_total > 0 ? core_total / raw_total : 0.0;
  state.counters["rate_share"] = core_total > 0 ? raw_total / core_total : 0.0;
  state.counters["core_MiBps"] = static_cast<double>(bytes) * n / (1 << 20) / core_total;
  state.counters["raw_MiBps"] = static_cast<double>(bytes) * n / (1 << 20) / raw_total;
  state.counters["A_peak_MiB"] = mib(mem.a_peak);
  state.counters["B_peak_MiB"] = mib(mem.b_peak);
}

const std::vector<char>& raw_block() {
  static const std::vector<char> block(1 << 20, 'r');
  return block;
}

void BM_OneLargeFile(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  FilePair pair;
  if (!pair.ready) return state.SkipWithError("the receiver did not link to core A");
  const fs::path source = pair.a.m.root / "large" / "large.bin";
  fs::create_directories(source.parent_path());
  std::ofstream(source, std::ios::binary).close();
  fs::resize_file(source, size);
  auto files = pair.copy({source}, 1);
  if (files.empty()) return state.SkipWithError("the offer was not registered");
  auto& entry = *files.begin()->second;

  Memory mem;
  double core_total = 0, raw_total = 0;
  for (auto _ : state) {
    const fs::path dest = pair.scratch.path() / "pasted" / "large.bin";
    mem.start(pair.a.p.pid());
    const auto start = std::chrono::steady_clock::now();
    auto fetched = clipboard_engine::fetch_remote_file_to_path(entry, dest);
    const std::chrono::duration<double> core = std::chrono::steady_clock::now() - start;
    mem.stop(pair.a.p.pid());
    if (!fetched || fs::file_size(dest) != size) return state.SkipWithError("the file did not arrive whole");
    fs::remove(dest);
    const double raw = bench::raw_loopback_seconds(raw_block(), size);
    state.SetIterationTime(core.count());
    core_total += core.count();
    raw_total += raw;
    std::fprintf(stderr, "large size=%llu MiB cores=%.3fs raw_tcp=%.3fs ratio=%.2f | A +%.1f MiB | B +%.1f MiB\n",
                 static_cast<unsigned long long>(size >> 20), core.count(), raw, core.count() / raw,
                 mib(mem.a_peak), mib(mem.b_peak));
  }
  report(state, core_total, raw_total, size, mem);
}

void BM_ManySmallFiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  constexpr std::size_t kSmall = 1024;
  FilePair pair;
  if (!pair.ready) return state.SkipWithError("the receiver did not link to core A");
  const fs::path folder = pair.a.m.root / "s";
  fs::create_directories(folder);
  const std::string bytes(kSmall, 's');
  for (int i = 0; i < count; ++i) std::ofstream(folder / std::to_string(i), std::ios::binary) << bytes;
  auto files = pair.copy({folder}, static_cast<std::size_t>(count));
  if (files.size() != static_cast<std::size_t>(count)) return state.SkipWithError("the offer was not registered");
  std::vector<clipboard_engine::RemoteFileEntry*> entries;
  for (auto& [name, e] : files) entries.push_back(e.get());

  Memory mem;
  double core_total = 0, raw_total = 0;
  for (auto _ : state) {
    const fs::path dest = pair.scratch.path() / "pasted";
    fs::create_directories(dest);
    mem.start(pair.a.p.pid());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (std::size_t i = next++; i < entries.size(); i = next++)
          if (!clipboard_engine::fetch_remote_file_to_path(*entries[i], dest / entries[i]->name)) failed = true;
      });
    for (auto& w : workers) w.join();
    const std::chrono::duration<double> core = std::chrono::steady_clock::now() - start;
    mem.stop(pair.a.p.pid());
    if (failed) return state.SkipWithError("a file did not arrive");
    fs::remove_all(dest);
    const double raw = bench::raw_loopback_seconds(raw_block(), kSmall * entries.size());
    state.SetIterationTime(core.count());
    core_total += core.count();
    raw_total += raw;
    std::fprintf(stderr, "small files=%d threads=%d cores=%.3fs raw_tcp=%.4fs ratio=%.1f | A +%.1f MiB | B +%.1f MiB\n",
                 count, threads, core.count(), raw, core.count() / raw, mib(mem.a_peak), mib(mem.b_peak));
  }
  report(state, core_total, raw_total, kSmall * entries.size(), mem);
}

}  // namespace

int main(int argc, char** argv) {
  // The receiver in this process stands for a core, whose main keeps freed
  // heap the same way: without it every queued chunk faults its pages in again.
  hold_freed_heap();
  const bool tiny = smoke();
  benchmark::RegisterBenchmark("BM_OneLargeFile", BM_OneLargeFile)
      ->Arg(tiny ? 1 : 1024)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(tiny ? 1 : 3);
  benchmark::RegisterBenchmark("BM_ManySmallFiles", BM_ManySmallFiles)
      ->Args({tiny ? 20 : 10000, 1})
      ->Args({tiny ? 20 : 10000, 8})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(tiny ? 1 : 3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
