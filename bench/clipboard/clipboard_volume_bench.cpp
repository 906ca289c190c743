// One large file copied on a real core's desk (A) and read on the other
// core's desk (B) through B's mounted WebDAV volume, as the system's WebDAV
// file system reads it: the user's paste keys, then one GET through B's
// server, whose bytes B's core fetches from A while they stream, drained to
// /dev/null. Beside it, in the same run, the same number of bytes over one
// plain loopback TCP connection; each core's peak resident size above its
// size before the read, and the time to the first body byte from B's log.
//
// BM_FolderPaste: a folder of many files copied on A and pasted on B into a
// new folder through the same volume (the default way a folder reaches a
// desk), from the copy to the last file written, beside raw TCP of the same
// bytes.
//
// Run: clipboard_volume_bench [--benchmark_filter=...]; PONDREL_BENCH_SMOKE=1
// reads 16 MiB and pastes 20 small files only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core_text_pair.hpp"
#include "e2e/cores.hpp"

namespace {

using namespace pondrel;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

bool smoke() {
  const char* s = std::getenv("PONDREL_BENCH_SMOKE");
  return s != nullptr && *s == '1';
}

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

// B shares input, so its event tap sees the paste keys that open the
// paste gate.
struct VolumeCores {
  e2e::Core a{"vbench-a", "Volume Bench", "secret"};
  e2e::Core b{"vbench-b", "Volume Bench", "secret"};
  bool ready = false;
  VolumeCores() {
    for (e2e::Core* c : {&a, &b}) c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    e2e::start_all({&a, &b});
    ready = e2e::share({&a, &b}, "Volume Bench", "secret") && e2e::pair(a, {&b});
    b.send(core_ipc::SetSharing{true});
    ready = ready && e2e::wait_until([&] {
              auto st = b.status();
              return st && st->sharing_enabled;
            });
    // Presses the paste keys, then reads the file to /dev/null.
    b.m.write_tool("cat-volume",
                   "#!/bin/sh\n"
                   "\"$1\" key down 55 && \"$1\" key down 9 && \"$1\" key up 9 && \"$1\" key up 55 && "
                   "exec \"$1\" volume cat \"$2\" > /dev/null\n");
    b.m.write_tool("paste-folder",
                   "#!/bin/sh\n"
                   "\"$1\" key down 55 && \"$1\" key down 9 && \"$1\" key up 9 && \"$1\" key up 55 && "
                   "exec \"$1\" paste-files \"$2\"\n");
  }
  ~VolumeCores() { e2e::stop_all({&a, &b}); }

  // Copies the file on A; its path on B's volume once B installed it.
  std::optional<fs::path> offer(const fs::path& file) {
    const auto before = b.count("[clip:file] macOS WebDAV file promise installed batch=");
    if (a.m.sim({"copy-files", file.string()}).status.code != 0) return std::nullopt;
    if (!e2e::wait_until([&] { return b.count("[clip:file] macOS WebDAV file promise installed batch=") > before; }))
      return std::nullopt;
    const std::string table = e2e::read_text(b.m.desk / "webdav_mounts.tsv");
    const auto tab = table.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const fs::path volume = table.substr(tab + 1, table.find('\n', tab) - tab - 1);
    const auto listing = b.m.sim({"volume", "ls", volume.string()});
    if (listing.status.code != 0) return std::nullopt;
    // The newest batch folder is listed last.
    std::string batch;
    std::size_t from = 0;
    while (from < listing.stdout_text.size()) {
      const auto end = listing.stdout_text.find('\n', from);
      const auto line = listing.stdout_text.substr(from, end - from);
      if (const auto slash = line.find('/'); slash != std::string::npos) batch = line.substr(0, slash);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    if (batch.empty()) return std::nullopt;
    return volume / batch / file.filename();
  }
};

// The value of `field` ("get_elapsed_ms=") on every line of the log that
// holds `marker`, in order. Plain searching: the log of a large folder
// paste runs to tens of megabytes.
std::vector<double> logged_values(const std::string& log, std::string_view marker, std::string_view field) {
  std::vector<double> out;
  for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + marker.size())) {
    const auto line_end = log.find('\n', at);
    const auto f = log.find(field, at);
    if (f == std::string::npos || f > line_end) continue;
    out.push_back(std::strtod(log.c_str() + f + field.size(), nullptr));
  }
  return out;
}

// The mean of the last `n` values (whole milliseconds each, so a mean of
// many short reads is a rough figure).
double mean_of_last(std::vector<double> v, std::size_t n) {
  if (v.size() > n) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(n));
  if (v.empty()) return -1;
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

const std::vector<char>& raw_block() {
  static const std::vector<char> block(1 << 20, 'r');
  return block;
}

void BM_VolumeRead(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  VolumeCores cores;
  if (!cores.ready) return state.SkipWithError("the cores did not pair");
  const fs::path file = cores.a.m.root / "large" / "large.bin";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).close();
  fs::resize_file(file, size);  // sparse: A reads zeros, the disk is not what is timed

  double core_total = 0, raw_total = 0, first_total = 0;
  long a_peak = 0, b_peak = 0;
  for (auto _ : state) {
    const auto path = cores.offer(file);
    if (!path) return state.SkipWithError("B did not install the file on its volume");
    const pid_t a = cores.a.p.pid(), b = cores.b.p.pid();
    const long a_idle = bench::proc_status_kb(a, "VmRSS"), b_idle = bench::proc_status_kb(b, "VmRSS");
    bench::reset_peak_rss(a);
    bench::reset_peak_rss(b);
    const auto start = std::chrono::steady_clock::now();
    const auto run = cores.b.m.run(cores.b.m.bin / "cat-volume", {e2e::sim_program().string(), path->string()}, {},
                                   std::chrono::minutes(5));
    const Seconds took = std::chrono::steady_clock::now() - start;
    if (run.status.code != 0) {
      std::fprintf(stderr, "volume cat failed: %s\n", run.stderr_text.c_str());
      return state.SkipWithError("the read through the volume failed");
    }
    a_peak = std::max(a_peak, bench::proc_status_kb(a, "VmHWM") - a_idle);
    b_peak = std::max(b_peak, bench::proc_status_kb(b, "VmHWM") - b_idle);
    const auto firsts = logged_values(cores.b.log(), "first_returned_to_webdavfs", "get_elapsed_ms=");
    const double first = firsts.empty() ? -1 : firsts.back();
    const double raw = bench::raw_loopback_seconds(raw_block(), size);
    state.SetIterationTime(took.count());
    core_total += took.count();
    raw_total += raw;
    first_total += first;
    std::fprintf(stderr,
                 "volume size=%llu MiB cores=%.3fs (%.0f MiB/s) raw_tcp=%.3fs share=%.1f%% first_byte=%.0fms | "
                 "A +%.1f MiB | B +%.1f MiB\n",
                 static_cast<unsigned long long>(size >> 20), took.count(), static_cast<double>(size >> 20) / took.count(),
                 raw, 100.0 * raw / took.count(), first, mib(a_peak), mib(b_peak));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["raw_tcp_ms"] = raw_total / n * 1000.0;
  state.counters["rate_share"] = core_total > 0 ? raw_total / core_total : 0.0;
  state.counters["core_MiBps"] = static_cast<double>(size >> 20) * n / core_total;
  state.counters["first_byte_ms"] = first_total / n;
  state.counters["A_peak_MiB"] = mib(a_peak);
  state.counters["B_peak_MiB"] = mib(b_peak);
}

// Arguments: the number of files and each one's size in KiB.
void BM_FolderPaste(benchmark::State& state) {
  const auto files = static_cast<std::size_t>(state.range(0));
  const std::uint64_t each = static_cast<std::uint64_t>(state.range(1)) << 10;
  VolumeCores cores;
  if (!cores.ready) return state.SkipWithError("the cores did not pair");
  const fs::path folder = cores.a.m.root / "set";
  fs::create_directories(folder);
  for (std::size_t i = 0; i < files; ++i) {
    const fs::path f = folder / ("file-" + std::to_string(i) + ".bin");
    std::ofstream(f, std::ios::binary).close();
    fs::resize_file(f, each);  // sparse, as above
  }
  const std::uint64_t total = each * files;

  double core_total = 0, raw_total = 0;
  long a_peak = 0, b_peak = 0;
  int round = 0;
  for (auto _ : state) {
    const pid_t a = cores.a.p.pid(), b = cores.b.p.pid();
    const long a_idle = bench::proc_status_kb(a, "VmRSS"), b_idle = bench::proc_status_kb(b, "VmRSS");
    bench::reset_peak_rss(a);
    bench::reset_peak_rss(b);
    const fs::path dest = cores.b.m.root / ("pasted-" + std::to_string(++round));
    fs::create_directories(dest);
    const auto start = std::chrono::steady_clock::now();
    if (!cores.offer(folder)) return state.SkipWithError("B did not install the folder on its volume");
    const auto run = cores.b.m.run(cores.b.m.bin / "paste-folder", {e2e::sim_program().string(), dest.string()}, {},
                                   std::chrono::minutes(10));
    const Seconds took = std::chrono::steady_clock::now() - start;
    if (run.status.code != 0) {
      std::fprintf(stderr, "paste-files failed: %s\n", run.stderr_text.c_str());
      return state.SkipWithError("the paste through the volume failed");
    }
    std::size_t pasted = 0;
    for (const auto& e : fs::recursive_directory_iterator(dest))
      if (e.is_regular_file() && e.file_size() == each) ++pasted;
    if (pasted != files) return state.SkipWithError("the pasted folder is not whole");
    a_peak = std::max(a_peak, bench::proc_status_kb(a, "VmHWM") - a_idle);
    b_peak = std::max(b_peak, bench::proc_status_kb(b, "VmHWM") - b_idle);
    const double raw = bench::raw_loopback_seconds(raw_block(), total);
    // Where a file's time goes: B's GET from its head to its last byte, and
    // within it the wait for the peer's first bytes (B asking A, A's sender
    // starting, the first chunk back). The rest is the reader's own: its
    // connection, the server's thread, the file written on B's disk.
    const std::string log = cores.b.log();
    const double get_ms = mean_of_last(logged_values(log, "GET completed batch=", "elapsed_ms="), files);
    const double peer_ms = mean_of_last(logged_values(log, "first_source_bytes", "upstream_wait_ms="), files);
    state.SetIterationTime(took.count());
    core_total += took.count();
    raw_total += raw;
    std::fprintf(stderr,
                 "folder files=%zu each=%llu KiB cores=%.3fs (%.2f ms a file: GET %.2f ms, of it waiting for A %.2f ms) "
                 "raw_tcp=%.3fs share=%.2f%% | A +%.1f MiB | B +%.1f MiB\n",
                 files, static_cast<unsigned long long>(each >> 10), took.count(), 1000.0 * took.count() / files, get_ms,
                 peer_ms, raw, 100.0 * raw / took.count(), mib(a_peak), mib(b_peak));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["raw_tcp_ms"] = raw_total / n * 1000.0;
  state.counters["rate_share"] = core_total > 0 ? raw_total / core_total : 0.0;
  state.counters["A_peak_MiB"] = mib(a_peak);
  state.counters["B_peak_MiB"] = mib(b_peak);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_VolumeRead", BM_VolumeRead)
      ->Arg(smoke() ? 16 : 1024)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(smoke() ? 1 : 3);  // each with cores of its own
  auto* folders = benchmark::RegisterBenchmark("BM_FolderPaste", BM_FolderPaste);
  if (smoke()) folders->Args({20, 1});
  else folders->Args({1000, 1024})->Args({10000, 1});
  folders->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(smoke() ? 1 : 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
