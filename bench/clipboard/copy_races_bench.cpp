// Copies that meet on the way, between three real cores (A dialled B and
// C), counted over many trials; what each desk's pasteboard holds at the
// end decides a trial.
// - user-copy N: A copies a 40 MiB text; while it streams to C, the user
//   on C copies a folder of their own, at a random moment between C's
//   hearing of the text and its end (measured once beforehand). Lost: a
//   desk that ends without the folder.
// - crossing N: A copies a 40 MiB text; 0.3 to 0.6 s later (at random) B
//   copies a short text or a folder (in turn). Counted: rounds where every
//   desk ends on B's copy (the later one), on A's, or on different ones.
// The cores are PONDREL_E2E_CORE (the built one by default), so two builds
// are compared by running this twice. With COPY_RACES_LOGS=DIR, the three
// cores' logs of every trial that lost the folder and every crossing round
// not all on the later copy are kept there.
//
// Run: copy_races_bench [user-copy N] [crossing N] [--seed S]
// (neither: user-copy 30 and crossing 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/cores.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kShare = "copy-races";
const std::string kPassword = "copy-races-password";
constexpr std::size_t kLargeText = 40u * 1024 * 1024;

// The pasteboard's change count, from the desk's own record (reading the
// items would read 40 MiB each time).
std::int64_t change_count(const e2e::Machine& m) {
  auto j = nlohmann::json::parse(e2e::read_text(m.desk / "pasteboard" / "state.json"), nullptr, false);
  return j.is_object() ? j.value("change_count", std::int64_t{-1}) : -1;
}

// What the desk's pasteboard holds: "files:<name of the first>" or the
// text's first line.
std::string holding(e2e::Machine& m) {
  auto url = m.sim({"paste", "--type", "public.file-url"});
  if (url.status.code == 0) {
    const auto slash = url.stdout_text.rfind('/');
    return "files:" + url.stdout_text.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  auto text = m.sim({"paste"});
  if (text.status.code != 0) return "nothing";
  return text.stdout_text.substr(0, text.stdout_text.find('\n'));
}

struct Desks {
  std::deque<e2e::Core> cores;
  bool ready = false;
  Desks() {
    for (const char* id : {"race-a", "race-b", "race-c"}) {
      auto& c = cores.emplace_back(id, kShare, kPassword);
      c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    }
    e2e::start_all({&cores[0], &cores[1], &cores[2]});
    ready = e2e::pair(cores[0], {&cores[1], &cores[2]});
  }
  ~Desks() { e2e::stop_all({&cores[0], &cores[1], &cores[2]}); }
  e2e::Core& a() { return cores[0]; }
  e2e::Core& b() { return cores[1]; }
  e2e::Core& c() { return cores[2]; }

  // Every pasteboard stood still for `still` (at least `least` after now,
  // at most `most`).
  void settle(std::chrono::milliseconds least = 3000ms, std::chrono::milliseconds still = 2000ms,
              std::chrono::milliseconds most = 30000ms) {
    const auto start = steady::now();
    std::vector<std::int64_t> last(cores.size(), -2);
    auto since = steady::now();
    for (;;) {
      bool moved = false;
      for (std::size_t i = 0; i < cores.size(); ++i) {
        const auto now = change_count(cores[i].m);
        moved = moved || now != last[i];
        last[i] = now;
      }
      if (moved) since = steady::now();
      const auto t = steady::now();
      if ((t - start >= least && t - since >= still) || t - start >= most) return;
      std::this_thread::sleep_for(100ms);
    }
  }
  std::vector<std::string> holdings() {
    std::vector<std::string> out;
    for (auto& c : cores) out.push_back(holding(c.m));
    return out;
  }
};

std::string large_text(const std::string& first_line) {
  std::string text = first_line + "\n";
  const std::string line = "a line of the large text, again and again\n";
  while (text.size() + line.size() <= kLargeText) text += line;
  text.append(kLargeText - text.size(), 'x');
  return text;
}

fs::path make_folder(const e2e::Machine& m, const std::string& name) {
  const auto folder = m.root / name;
  fs::create_directories(folder);
  std::ofstream(folder / "notes.txt") << name;
  return folder;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// When C has heard of A's next text: the time it saw the offer.
std::optional<steady::time_point> offer_on_c(Desks& d, std::size_t before) {
  if (!e2e::wait_until([&] { return d.c().count("[clip:text] offer_received") > before; }, 30s)) return std::nullopt;
  return steady::now();
}

// How long C takes from a text's offer to its end, measured on one text
// that nothing else meets.
std::optional<steady::duration> calibrate(Desks& d) {
  const auto offers = d.c().count("[clip:text] offer_received");
  const auto ends = d.c().count("[clip:text] recv_end");
  if (!d.a().m.copy_text(large_text("calibration"))) return std::nullopt;
  const auto offered = offer_on_c(d, offers);
  if (!offered) return std::nullopt;
  if (!e2e::wait_until([&] { return d.c().count("[clip:text] recv_end") > ends; }, 60s)) return std::nullopt;
  const auto took = steady::now() - *offered;
  d.settle();
  return took;
}

void user_copy(Desks& d, int trials, std::mt19937& random) {
  const auto stream = calibrate(d);
  if (!stream) {
    std::printf("user-copy: the calibration text did not reach C\n");
    return;
  }
  const auto stream_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*stream).count();
  std::printf("user-copy: a 40 MiB text takes %lld ms on C from its offer to its end\n",
              static_cast<long long>(stream_ms));
  int lost = 0, ran = 0;
  for (int i = 1; i <= trials; ++i) {
    const std::string tag = "user-copy-text-" + std::to_string(i);
    const std::string folder_name = "user-folder-" + std::to_string(i);
    const auto folder = make_folder(d.c().m, folder_name);
    const auto offers = d.c().count("[clip:text] offer_received");
    if (!d.a().m.copy_text(large_text(tag))) {
      std::printf("trial %d: the copy on A failed\n", i);
      continue;
    }
    const auto offered = offer_on_c(d, offers);
    if (!offered) {
      std::printf("trial %d: the text was not offered to C\n", i);
      continue;
    }
    // At a random moment while the text streams to C.
    const auto at = std::chrono::milliseconds(std::uniform_int_distribution<long long>(0, stream_ms)(random));
    std::this_thread::sleep_until(*offered + at);
    if (const auto copied = d.c().m.sim({"copy-files", folder.string()}); copied.status.code != 0) {
      std::printf("trial %d: the copy on C failed: %s\n", i, copied.stderr_text.c_str());
      d.settle();
      continue;
    }
    d.settle();
    const auto held = d.holdings();
    const bool kept = std::ranges::all_of(held, [&](const auto& h) { return h == "files:" + folder_name; });
    ++ran;
    lost += kept ? 0 : 1;
    std::printf("trial %2d: %s%s\n", i, kept ? "folder everywhere" : "LOST: ", kept ? "" : joined(held).c_str());
    if (const char* dir = std::getenv("COPY_RACES_LOGS"); dir != nullptr && !kept)
      for (std::size_t k = 0; k < d.cores.size(); ++k)
        std::ofstream(fs::path(dir) / ("trial-" + std::to_string(i) + "-" + "abc"[k] + ".log")) << d.cores[k].log();
    std::fflush(stdout);
  }
  std::printf("user-copy: the user's folder lost in %d of %d trials\n", lost, ran);
}

void crossing(Desks& d, int rounds, std::mt19937& random) {
  int later = 0, earlier = 0, split = 0, other = 0;
  for (int i = 1; i <= rounds; ++i) {
    const std::string first = "crossing-a-" + std::to_string(i);
    const bool folder = i % 2 == 0;
    const std::string second_name = "crossing-b-" + std::to_string(i);
    const auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 600)(random));
    const fs::path second_folder = folder ? make_folder(d.b().m, second_name) : fs::path();
    const auto text = large_text(first);
    if (!d.a().m.copy_text(text)) {
      std::printf("round %d: the copy on A failed\n", i);
      continue;
    }
    const auto copied = steady::now();
    std::this_thread::sleep_until(copied + delay);
    if (folder) d.b().m.sim({"copy-files", second_folder.string()});
    else d.b().m.copy_text(second_name);
    d.settle();
    const auto held = d.holdings();
    const std::string second = folder ? "files:" + second_name : second_name;
    const auto all = [&](const std::string& what) {
      return std::ranges::all_of(held, [&](const auto& h) { return h == what; });
    };
    const char* outcome = "other";
    if (all(second)) ++later, outcome = "later";
    else if (all(first)) ++earlier, outcome = "EARLIER";
    else if (std::ranges::all_of(held, [&](const auto& h) { return h == first || h == second; })) ++split, outcome = "SPLIT";
    else ++other;
    std::printf("round %2d (%s, %lld ms): %s: %s\n", i, folder ? "folder" : "text",
                static_cast<long long>(delay.count()), outcome, joined(held).c_str());
    if (const char* dir = std::getenv("COPY_RACES_LOGS"); dir != nullptr && std::string_view(outcome) != "later")
      for (std::size_t k = 0; k < d.cores.size(); ++k)
        std::ofstream(fs::path(dir) / ("round-" + std::to_string(i) + "-" + "abc"[k] + ".log")) << d.cores[k].log();
    std::fflush(stdout);
  }
  std::printf("crossing: all on the later copy %d, all on the earlier %d, split %d, other %d, of %d rounds\n", later,
              earlier, split, other, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> user_copies, crossings;
  unsigned seed = std::random_device{}();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "user-copy" && i + 1 < argc) user_copies = std::atoi(argv[++i]);
    else if (arg == "crossing" && i + 1 < argc) crossings = std::atoi(argv[++i]);
    else if (arg == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else {
      std::fprintf(stderr, "usage: copy_races_bench [user-copy N] [crossing N] [--seed S]\n");
      return 2;
    }
  }
  if (!user_copies && !crossings) user_copies = 30, crossings = 20;
  std::printf("core: %s, seed %u\n", e2e::core_program().c_str(), seed);
  std::mt19937 random(seed);
  Desks d;
  if (!d.ready) {
    std::fprintf(stderr, "the cores did not pair\n");
    return 1;
  }
  // Two cores that asked for the same offers in the same millisecond with
  // the same count of ids made so far take one transfer id, and then one
  // of them never gets the text (a fault of its own, not what this counts).
  // C's copies make ids only C counts, and B's folders in the crossing
  // rounds make ids only B counts: C starts ahead by more than those.
  const int warm_ups = crossings.value_or(0) / 2 + 1;
  for (int k = 1; k <= warm_ups; ++k) {
    const auto published = d.c().count("[clip:offer] published file promise");
    d.c().m.sim({"copy-files", make_folder(d.c().m, "warm-up-" + std::to_string(k)).string()});
    if (!e2e::wait_until([&] { return d.c().count("[clip:offer] published file promise") > published; })) {
      std::fprintf(stderr, "C did not offer its warm-up copy\n");
      return 1;
    }
  }
  d.settle();
  if (user_copies) user_copy(d, *user_copies, random);
  if (crossings) crossing(d, *crossings, random);
  return 0;
}
