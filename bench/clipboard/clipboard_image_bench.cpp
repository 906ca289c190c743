// A photo-sized image (3840x2160) copied on one real core's desk and pasted
// on the other's: the time from the paste request on B (an application
// reading one type, `pondrel-sim paste --type`) until its bytes are written,
// for the PNG as copied and for the same image converted to TIFF, beside
// encoding the same pixels locally in the same run, with each core's peak
// resident size above its size before the paste.
//
// Each paste reads a fresh offer (the image is copied on A again before it,
// untimed), so every one travels between the cores. The paste time includes
// starting the pondrel-sim process; BM_LocalPasteFloor is that floor: the
// same command reading a text B already holds.
//
// Run: clipboard_image_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "clipboard/image_codec.hpp"
#include "clipboard/photo_image.hpp"
#include "core_text_pair.hpp"
#include "e2e/cores.hpp"

namespace {

using namespace pondrel;
namespace fs = std::filesystem;
namespace cb = pondrel::clipboard;
using Bytes = std::vector<std::uint8_t>;
using Seconds = std::chrono::duration<double>;

struct ImageCores {
  e2e::Core a, b;
  bool ready = false;
  ImageCores() {
    for (e2e::Core* c : {&a, &b}) c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    e2e::start_all({&a, &b});
    ready = e2e::share({&a, &b}, "Image Bench", "secret") && e2e::pair(a, {&b});
  }
  ~ImageCores() { e2e::stop_all({&a, &b}); }
  int copies_ = 0;

  // A copies the file; true once B holds the promise of it. A text copied
  // between two copies of the image makes each one an offer of its own.
  bool copy_on_a(const fs::path& file) {
    if (copies_++ > 0) {
      const std::string between = "between " + std::to_string(copies_);
      if (a.m.sim({"copy-text", between}).status.code != 0) return false;
      if (!e2e::wait_until([&] { return b.m.sim({"paste"}).stdout_text == between; })) return false;
    }
    const auto before = b.count("[clip:image] remote image promise set offer=");
    if (a.m.sim({"copy-image", file.string()}).status.code != 0) return false;
    return e2e::wait_until([&] { return b.count("[clip:image] remote image promise set offer=") > before; });
  }
};

double mib(long kb) { return static_cast<double>(kb) / 1024.0; }

struct PeakMemory {
  long a_idle = 0, b_idle = 0, a_peak = 0, b_peak = 0;  // kB; peaks above idle, the largest seen
  void start(pid_t a, pid_t b) {
    a_idle = bench::proc_status_kb(a, "VmRSS");
    b_idle = bench::proc_status_kb(b, "VmRSS");
    bench::reset_peak_rss(a);
    bench::reset_peak_rss(b);
  }
  void stop(pid_t a, pid_t b) {
    a_peak = std::max(a_peak, bench::proc_status_kb(a, "VmHWM") - a_idle);
    b_peak = std::max(b_peak, bench::proc_status_kb(b, "VmHWM") - b_idle);
  }
};

// The paste of one type on B, timed from the request to the bytes in the
// output file; nothing when it failed.
std::optional<Seconds> timed_paste(e2e::Machine& m, const std::string& type, const fs::path& out) {
  fs::remove(out);
  const auto start = std::chrono::steady_clock::now();
  const auto run = m.run(e2e::sim_program(), {"paste", "--type", type, "--out", out.string()}, {},
                         std::chrono::seconds(60));
  const Seconds took = std::chrono::steady_clock::now() - start;
  if (run.status.code != 0 || !fs::exists(out) || fs::file_size(out) == 0) {
    std::fprintf(stderr, "paste --type %s failed: %s\n", type.c_str(), run.stderr_text.c_str());
    return std::nullopt;
  }
  return took;
}

// Arg 0: the PNG as copied; 1: converted to TIFF on the way.
void BM_PhotoPaste(benchmark::State& state) {
  const bool tiff = state.range(0) == 1;
  const std::string type = tiff ? "public.tiff" : "public.png";
  ImageCores cores;
  if (!cores.ready) return state.SkipWithError("the cores did not pair");
  const auto img = cb::testing::photo_like_image();
  const auto png = cb::encode_png(img.width, img.height, img.pixels);
  if (!png) return state.SkipWithError("cannot encode the photo");
  const fs::path file = cores.a.m.root / "photo.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  const fs::path out = cores.b.m.root / "pasted.bin";

  PeakMemory mem;
  double paste_total = 0, local_total = 0;
  for (auto _ : state) {
    if (!cores.copy_on_a(file)) return state.SkipWithError("B never held the image's promise");
    mem.start(cores.a.p.pid(), cores.b.p.pid());
    const auto took = timed_paste(cores.b.m, type, out);
    mem.stop(cores.a.p.pid(), cores.b.p.pid());
    if (!took) return state.SkipWithError("the paste failed");
    // The floor: encoding the same pixels here, as the receiving side must
    // at least do for a TIFF (and the sending side did for the PNG).
    const auto start = std::chrono::steady_clock::now();
    const auto encoded = tiff ? cb::encode_tiff(img.width, img.height, img.pixels) : cb::encode_png(img.width, img.height, img.pixels);
    const Seconds local = std::chrono::steady_clock::now() - start;
    if (!encoded) return state.SkipWithError("local encoding failed");
    state.SetIterationTime(took->count());
    paste_total += took->count();
    local_total += local.count();
    std::fprintf(stderr, "%s paste=%.3fs local_encode=%.3fs ratio=%.2f bytes=%llu | A +%.1f MiB | B +%.1f MiB\n",
                 type.c_str(), took->count(), local.count(), took->count() / local.count(),
                 static_cast<unsigned long long>(fs::file_size(out)), mib(mem.a_peak), mib(mem.b_peak));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["local_encode_ms"] = local_total / n * 1000.0;
  state.counters["ratio"] = local_total > 0 ? paste_total / local_total : 0.0;
  state.counters["png_bytes"] = static_cast<double>(png->size());
  state.counters["A_peak_MiB"] = mib(mem.a_peak);
  state.counters["B_peak_MiB"] = mib(mem.b_peak);
}

// What any paste costs here: starting pondrel-sim and reading a text that
// B's pasteboard already holds.
void BM_LocalPasteFloor(benchmark::State& state) {
  ImageCores cores;
  if (!cores.ready) return state.SkipWithError("the cores did not pair");
  if (cores.b.m.sim({"copy-text", "floor"}).status.code != 0) return state.SkipWithError("copy-text failed");
  const fs::path out = cores.b.m.root / "floor.txt";
  for (auto _ : state) {
    const auto took = timed_paste(cores.b.m, "public.utf8-plain-text", out);
    if (!took) return state.SkipWithError("the paste failed");
    state.SetIterationTime(took->count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_PhotoPaste/png", BM_PhotoPaste)
      ->Arg(0)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_PhotoPaste/tiff", BM_PhotoPaste)
      ->Arg(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_LocalPasteFloor", BM_LocalPasteFloor)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
