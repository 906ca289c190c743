// Time from a text published on one machine to the same text on the other
// machine's pasteboard, through both engines, workers and outbound routers
// (the peer link stood in for by in-process channels), with the growth of
// the process's peak memory during the transfer.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

void BM_TextCopyToPaste(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string text;
  text.reserve(size);
  constexpr std::string_view kUnit = "añb ";
  while (text.size() + kUnit.size() <= size) text += kUnit;
  text.append(size - text.size(), 'z');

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

}  // namespace

int main(int argc, char** argv) {
  const pondrel::testing::SimDesk desk;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
