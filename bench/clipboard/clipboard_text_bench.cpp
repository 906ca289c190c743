// Time from a text published on one machine to the same text on the other
// machine's pasteboard. BM_TextCopyToPaste: through both engines, workers and
// outbound routers in one process (the peer link stood in for by in-process
// channels), with the growth of the process's peak memory. BM_TextBetweenCores:
// two real cores on loopback, from the copy on A's desk to B's pasteboard,
// with each core's memory and the same bytes over plain loopback TCP beside.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core_text_pair.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "platform/pasteboard.hpp"
#include "support/clipboard_pair.hpp"
#include "support/sim_desk.hpp"

namespace {

using namespace pondrel;

// kB of a line of /proc/self/status.
long status_kb(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stol(line.substr(key.size() + 1));
  return 0;
}

// Lets the peak resident size start again from the current one.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Mostly one-byte characters with a two-byte one among them, so chunk
// boundaries fall inside characters.
std::string sample_text(std::size_t size) {
  std::string text;
  text.reserve(size);
  constexpr std::string_view kUnit = "añb ";
  while (text.size() + kUnit.size() <= size) text += kUnit;
  text.append(size - text.size(), 'z');
  return text;
}

void BM_TextCopyToPaste(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string text = sample_text(size);

  long peak_growth_kb = 0;
  for (auto _ : state) {
    test::ClipboardMachines machines(2);
    auto board = platform::general_pasteboard();
    const auto before = board->change_count();
    auto sender = clipboard_engine::clone_outbound(*machines[0].side.shared);
    reset_peak_rss();
    const long base_kb = status_kb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    clipboard_engine::publish_local_text(*sender, *machines[0].side.shared, text);
    while (board->change_count() == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    peak_growth_kb = std::max(peak_growth_kb, status_kb("VmHWM:") - base_kb);
  }
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_growth_kb) / 1024.0;
  state.counters["text_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

BENCHMARK(BM_TextCopyToPaste)
    ->Arg(1024)
    ->Arg(5 << 20)
    ->Arg(100 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

void BM_TextBetweenCores(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = sample_text(size);
  bench::CoreTextPair pair;
  if (!pair.ready()) {
    state.SkipWithError("the cores did not pair");
    return;
  }
  double raw_total = 0, core_total = 0;
  long a_peak = 0, b_peak = 0, a_after = 0, b_after = 0;
  for (auto _ : state) {
    const double raw = bench::raw_loopback_seconds(text);
    const bench::TextRun run = pair.copy_across(text, std::chrono::milliseconds(1500));
    if (!run.arrived || !run.intact) {
      state.SkipWithError(run.arrived ? "B's pasteboard holds other bytes" : "the text never reached B");
      return;
    }
    const double core = run.elapsed.count();
    state.SetIterationTime(core);
    raw_total += raw;
    core_total += core;
    a_peak = std::max(a_peak, run.a.peak_kb - run.a.idle_kb);
    b_peak = std::max(b_peak, run.b.peak_kb - run.b.idle_kb);
    a_after = std::max(a_after, run.a.after_kb - run.a.idle_kb);
    b_after = std::max(b_after, run.b.after_kb - run.b.idle_kb);
    std::fprintf(stderr,
                 "size=%zu cores=%.3fs (offered %.3f sent %.3f checked %.3f) raw_tcp=%.3fs ratio=%.1f | "
                 "A idle=%.1f peak=%.1f after=%.1f MiB | B idle=%.1f peak=%.1f after=%.1f MiB\n",
                 size, core, run.offered.count(), run.sent.count(), run.received.count(), raw,
                 raw > 0 ? core / raw : 0.0, mib(run.a.idle_kb), mib(run.a.peak_kb),
                 mib(run.a.after_kb), mib(run.b.idle_kb), mib(run.b.peak_kb), mib(run.b.after_kb));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["raw_tcp_ms"] = raw_total / n * 1000.0;
  state.counters["ratio"] = raw_total > 0 ? core_total / raw_total : 0.0;
  // Above each core's resident size before the copy, the largest of the runs.
  state.counters["A_peak_MiB"] = mib(a_peak);
  state.counters["B_peak_MiB"] = mib(b_peak);
  state.counters["A_after_MiB"] = mib(a_after);
  state.counters["B_after_MiB"] = mib(b_after);
  state.counters["text_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}

BENCHMARK(BM_TextBetweenCores)
    ->Arg(100 << 20)
    ->Arg(500 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const pondrel::testing::SimDesk desk;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
