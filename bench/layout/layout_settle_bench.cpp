// Settling a dropped screen in a 16-screen layout, beside the core's
// compaction of the same layout in the same run. Settling snaps, resolves
// every other screen against the fixed ones and may hand over to that very
// compaction, so the closing ratio tells what the editor's own steps cost
// on top of the routine the core runs after every edit anyway.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "kit/ratio_reporter.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/settle.hpp"
#include "support/screens.hpp"

namespace {

using namespace pondrel;
using screen_layout::ScreenLayout;
using screen_layout::ScreenNodeId;

constexpr std::size_t kScreens = 16;

ScreenNodeId peer(std::size_t i) {
  return ScreenNodeId::peer(SocketAddr::v4(10, 0, 0, static_cast<std::uint8_t>(i), 19877));
}

// The local screen and 15 peers of four sizes and scales strewn over the
// plane, some on top of each other and some far off: a layout that needs
// every step. The first peer is the one dropped, onto the local screen.
ScreenLayout strewn_layout() {
  constexpr std::uint32_t kSizes[][3] = {{1920, 1080, 1000}, {2880, 1800, 2000}, {3840, 2160, 1500}, {1280, 1024, 1000}};
  ScreenLayout l;
  l.screens.push_back(testing::screen(ScreenNodeId::local(), "dev-local", 0, 0, 1920, 1080));
  for (std::size_t i = 1; i < kScreens; ++i) {
    const auto& s = kSizes[i % 4];
    const auto x = static_cast<std::int32_t>((i * 1373) % 9000) - 4500;
    const auto y = static_cast<std::int32_t>((i * 811) % 6000) - 3000;
    l.screens.push_back(testing::screen(peer(i), "dev-" + std::to_string(i), i == 1 ? 200 : x, i == 1 ? 100 : y,
                                        s[0], s[1], s[2], i % 3 != 0, i % 5 != 0));
  }
  return l;
}

void BM_SettleDropped16(benchmark::State& state) {
  const ScreenLayout base = strewn_layout();
  for (auto _ : state) {
    ScreenLayout l = base;
    screen_layout::settle_layout(l, peer(1));
    benchmark::DoNotOptimize(l.screens.data());
  }
}

void BM_CoreCompaction16(benchmark::State& state) {
  const ScreenLayout base = strewn_layout();
  for (auto _ : state) {
    ScreenLayout l = base;
    screen_layout::compact_screen_layout(l);
    benchmark::DoNotOptimize(l.screens.data());
  }
}

BENCHMARK(BM_SettleDropped16);
BENCHMARK(BM_CoreCompaction16);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    ScreenLayout l = strewn_layout();
    std::printf("layout of %zu screens needs compaction: %s\n", l.screens.size(),
                screen_layout::layout_needs_compaction(l) ? "yes" : "no");
    screen_layout::settle_layout(l, peer(1));
    std::printf("after settling: overlap %s, detached %s\n", screen_layout::layout_has_overlap(l) ? "yes" : "no",
                screen_layout::layout_has_detached_screen(l) ? "yes" : "no");
  }
  pondrel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto r = reporter.ratio("BM_SettleDropped16", "BM_CoreCompaction16"))
    std::printf("settle (16 screens) / core compaction (16 screens): %.2f\n", *r);
  benchmark::Shutdown();
  return 0;
}
