// Copies of a large text between three real cores, and how many a receiver
// never got:
// - star: A dialled B and C (B and C reach each other only through A); B
//   copies, A and C receive.
// - chain: A dialled B, B dialled C; A copies, B and C receive.
// Each copy is a text of its own of --size bytes (1 MiB by default), made
// once the one before stood on both receivers or --limit seconds passed (20
// by default). Shown per shape: the copies, how many each receiver missed,
// how many either missed, and the median and slowest time until both had a
// copy (of those both got).
// The cores are PONDREL_E2E_CORE (the built one by default), so one run
// against each of two builds compares them.
//
// Run: text_copies_bench [--copies N] [--size BYTES] [--limit S] [star] [chain]
// (neither shape named: both)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "e2e/cores.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

struct Settings {
  int copies = 30;
  std::size_t size = 1u << 20;
  std::chrono::seconds limit{20};
};

// A text no other copy of the run has: its number first, then filler.
std::string copy_text(std::size_t size, int n) {
  std::string text = "copy " + std::to_string(n) + "\n";
  while (text.size() < size) text += "the quick brown fox jumps over the lazy dog\n";
  text.resize(size);
  return text;
}

void run(const std::string& shape, const Settings& set) {
  std::deque<e2e::Core> cores;
  for (const char* id : {"copies-a", "copies-b", "copies-c"}) {
    auto& c = cores.emplace_back(id, "copies-share", "copies-password");
    c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
  }
  e2e::Core &a = cores[0], &b = cores[1], &c = cores[2];
  e2e::start_all({&a, &b, &c});
  e2e::Core* copier = &b;
  std::vector<e2e::Core*> receivers = {&a, &c};
  bool linked = false;
  if (shape == "star") {
    linked = e2e::pair(a, {&b, &c});
  } else {
    linked = e2e::pair(a, {&b}) && e2e::pair(b, {&c});
    copier = &a;
    receivers = {&b, &c};
  }
  if (!linked) {
    std::printf("%s: the cores did not link\n", shape.c_str());
    return;
  }
  std::vector<int> missed(receivers.size(), 0);
  int either = 0;
  std::vector<double> both_ms;
  for (int n = 0; n < set.copies; ++n) {
    const std::string text = copy_text(set.size, n);
    if (!copier->m.copy_text(text)) return;
    const auto copied = steady::now();
    std::vector<bool> got(receivers.size(), false);
    const auto all = [&] { return std::all_of(got.begin(), got.end(), [](bool g) { return g; }); };
    while (!all() && steady::now() - copied < set.limit) {
      for (std::size_t i = 0; i < receivers.size(); ++i)
        if (!got[i]) got[i] = receivers[i]->m.sim({"paste"}).stdout_text == text;
    }
    if (all()) {
      both_ms.push_back(std::chrono::duration<double, std::milli>(steady::now() - copied).count());
      continue;
    }
    ++either;
    for (std::size_t i = 0; i < receivers.size(); ++i) missed[i] += got[i] ? 0 : 1;
  }
  std::sort(both_ms.begin(), both_ms.end());
  const double median = both_ms.empty() ? 0 : both_ms[both_ms.size() / 2];
  const double slowest = both_ms.empty() ? 0 : both_ms.back();
  std::printf("%s: copies=%d missed_on_%s=%d missed_on_%s=%d missed_either=%d both_median_ms=%.0f both_max_ms=%.0f\n",
              shape.c_str(), set.copies, receivers[0]->device_id.c_str(), missed[0], receivers[1]->device_id.c_str(),
              missed[1], either, median, slowest);
  std::fflush(stdout);
  e2e::stop_all({&a, &b, &c});
}

}  // namespace

int main(int argc, char** argv) {
  Settings set;
  std::vector<std::string> shapes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--copies" && i + 1 < argc) set.copies = std::atoi(argv[++i]);
    else if (arg == "--size" && i + 1 < argc) set.size = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--limit" && i + 1 < argc) set.limit = std::chrono::seconds(std::atoi(argv[++i]));
    else if (arg == "star" || arg == "chain") shapes.push_back(arg);
    else {
      std::fprintf(stderr, "usage: %s [--copies N] [--size BYTES] [--limit S] [star] [chain]\n", argv[0]);
      return 2;
    }
  }
  if (shapes.empty()) shapes = {"star", "chain"};
  for (const auto& shape : shapes) run(shape, set);
  return 0;
}
