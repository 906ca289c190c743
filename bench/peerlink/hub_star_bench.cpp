// Where a hub sends what it relays, and what sets the pace, against a real
// core (PONDREL_E2E_CORE, the built one by default, so two builds can be
// run in one go): desks A, B and C around a hub H that dialled each of
// them, so every transfer between two of them goes through H.
// - paste: B pastes a folder A copied (one 64 MiB file): the paste's time,
//   what C's links took in and H's took in and sent meanwhile (C is not
//   part of it).
// - crossing: B pastes a folder of A's, and C one of B's, each alone and
//   then both at once (C's paste starts first, B's as soon as A's folder is
//   on B's pasteboard), B's pointer on H meanwhile: each paste's time, and
//   B's key on H during the crossing pastes and once they are over (the
//   control). And C's paste of B's folder once more with A copying its
//   folder meanwhile, as in the crossing, but nobody pasting it: the time
//   to hold C's crossing paste against.
// - pause: B copies a 64 MiB text, which C's core fetches through H; once
//   C's core has 8 MiB of it, it is stopped for 3 s (SIGSTOP) and goes on.
//   The time until C's paste gives the whole text, with H's lines of relayed
//   messages it dropped and C's retries.
// Each run starts fresh desks.
//
// Run: hub_star_bench [paste] [crossing] [pause] [pause-files] [--runs N] [--limit SECONDS] [--size MIB]
//                      [--pause-at MIB (a multiple of 8)] [--pause-for SECONDS] [--keys N (during the crossing)]
//                      [--logs DIR (where each run's desk logs are kept)]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "e2e/hub_star.hpp"

namespace {

using namespace pondrel;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

std::string shown(const std::optional<milliseconds>& t) {
  return t ? std::to_string(t->count()) + " ms" : "not whole within the limit";
}

// How long C is stopped (--pause-for).
int g_pause_s = 3;

// Where --logs asked the desks' logs to be kept; empty: nowhere.
std::string g_logs;

void keep_logs(e2e::HubStar& star, const std::string& mode, int run) {
  if (g_logs.empty()) return;
  const std::string prefix = g_logs + "/" + mode + "-" + std::to_string(run) + "-";
  for (auto [name, desk] : {std::pair{"h", &star.h}, {"a", &star.a}, {"b", &star.b}, {"c", &star.c}})
    e2e::write_text(prefix + name + ".log", desk->log());
}

std::string stopped_at(std::size_t marks) {
  return "C stopped " + std::to_string(g_pause_s) + " s once it had " + std::to_string(8 * marks) + " MiB";
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void paste(int runs, milliseconds limit, std::size_t size) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar star;
    star.start();
    const auto folder = star.copy_folder(star.a, "shoot", size);
    const auto c0 = e2e::bytes_of(star.c.m, star.c.p);
    const auto h0 = e2e::bytes_of(star.h.m, star.h.p);
    auto p = star.start_paste(star.b, "pasted", limit);
    const auto took = star.finish(p, folder);
    const auto c1 = e2e::bytes_of(star.c.m, star.c.p);
    const auto h1 = e2e::bytes_of(star.h.m, star.h.p);
    keep_logs(star, "paste", r);
    std::printf("paste run %d: B's paste of A's %zu MiB folder %s; C's links took in %.1f MiB, H's took in %.1f MiB "
                "and sent %.1f MiB meanwhile\n",
                r, size >> 20, shown(took).c_str(), mib(c1.read - c0.read), mib(h1.read - h0.read),
                mib(h1.written - h0.written));
    std::fflush(stdout);
  }
}

void crossing(int runs, milliseconds limit, std::size_t size, int max_keys) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar star;
    star.start();
    // Each alone: A's folder to B, then B's to C.
    // And what processor time H and B used for each, threads together.
    auto fa = star.copy_folder(star.a, "alone_a", size);
    auto cpu = e2e::cpu_time_of(star.h.p);
    auto b_cpu = e2e::cpu_time_of(star.b.p);
    auto pa = star.start_paste(star.b, "alone_on_b", limit);
    const auto ab_alone = star.finish(pa, fa);
    const auto ab_cpu = e2e::cpu_time_of(star.h.p) - cpu;
    const auto ab_b_cpu = e2e::cpu_time_of(star.b.p) - b_cpu;
    auto fb = star.copy_folder(star.b, "alone_b", size);
    cpu = e2e::cpu_time_of(star.h.p);
    b_cpu = e2e::cpu_time_of(star.b.p);
    auto pb = star.start_paste(star.c, "alone_on_c", limit);
    const auto bc_alone = star.finish(pb, fb);
    const auto bc_cpu = e2e::cpu_time_of(star.h.p) - cpu;
    const auto bc_b_cpu = e2e::cpu_time_of(star.b.p) - b_cpu;

    // B's to C again, with A copying a folder meanwhile as in the crossing
    // below but nobody pasting it: a copy on another desk while a paste goes
    // on costs that paste some time of its own (each desk puts the new
    // offer on its pasteboard), which is not the hub's doing.
    const auto fb1 = star.make_folder(star.b, "copy_b", size);
    const auto fa1 = star.make_folder(star.a, "copy_a", size);
    star.copy_folder(star.b, fb1);
    auto pc1 = star.start_paste(star.c, "copy_on_c", limit);
    star.copy_folder(star.a, fa1, {&star.b});
    const auto bc_copy = star.finish(pc1, fb1);

    // Crossing: C's paste of B's folder first (A's copy replaces it on C's
    // pasteboard, not the paste under way), then B's of A's, with both
    // folders made beforehand so the pastes start close together.
    const auto fb2 = star.make_folder(star.b, "cross_b", size);
    const auto fa2 = star.make_folder(star.a, "cross_a", size);
    star.copy_folder(star.b, fb2);
    cpu = e2e::cpu_time_of(star.h.p);
    b_cpu = e2e::cpu_time_of(star.b.p);
    auto pc = star.start_paste(star.c, "cross_on_c", limit);
    star.copy_folder(star.a, fa2, {&star.b});
    auto pb2 = star.start_paste(star.b, "cross_on_b", limit);
    const auto apart = std::chrono::duration_cast<milliseconds>(pb2.began - pc.began);
    star.b_onto_h();
    // A few keys, a second apart, while both pastes go on: each makes B's
    // core hold its own clipboard data back for a moment (input first).
    std::optional<milliseconds> worst_key;
    int keys = 0;
    bool missed = false;
    while (keys < max_keys && pc.going() && pb2.going()) {
      const auto k = star.b_key_on_h(limit);
      ++keys;
      if (!k) missed = true;
      if (k && (!worst_key || *k > *worst_key)) worst_key = k;
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const auto bc_cross = star.finish(pc, fb2);
    const auto ab_cross = star.finish(pb2, fa2);
    const auto cross_cpu = e2e::cpu_time_of(star.h.p) - cpu;
    const auto cross_b_cpu = e2e::cpu_time_of(star.b.p) - b_cpu;
    std::optional<milliseconds> control;
    for (int i = 0; i < 3; ++i) {
      const auto k = star.b_key_on_h(limit);
      if (k && (!control || *k > *control)) control = k;
    }
    keep_logs(star, "crossing", r);
    std::printf("crossing run %d: A->B alone %s, crossing %s; B->C alone %s, with A's copy meanwhile %s, crossing "
                "%s (started %lld ms before A->B); processor time of H alone %lld + %lld ms, crossing %lld ms, of B "
                "alone %lld + %lld ms, crossing %lld ms; B's key on H during the crossing worst of %d %s%s, control "
                "worst of 3 %s\n",
                r, shown(ab_alone).c_str(), shown(ab_cross).c_str(), shown(bc_alone).c_str(), shown(bc_copy).c_str(),
                shown(bc_cross).c_str(), static_cast<long long>(apart.count()), static_cast<long long>(ab_cpu.count()),
                static_cast<long long>(bc_cpu.count()), static_cast<long long>(cross_cpu.count()),
                static_cast<long long>(ab_b_cpu.count()), static_cast<long long>(bc_b_cpu.count()),
                static_cast<long long>(cross_b_cpu.count()), keys,
                shown(worst_key).c_str(), missed ? " (one not within the limit)" : "", shown(control).c_str());
    std::fflush(stdout);
  }
}

void pause(int runs, milliseconds limit, std::size_t size, std::size_t pause_marks) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar star;
    star.start();
    const std::string text = e2e::lines_of_text(size, r);
    const std::size_t marks = star.c.count("[clip:text] recv_progress transfer=");
    if (!star.b.m.copy_text(text)) continue;
    const auto copied = steady::now();
    const bool midway =
        e2e::wait_until([&] { return star.c.count("[clip:text] recv_progress transfer=") >= marks + pause_marks; }, limit);
    bool paused = false;
    if (midway && star.c.p.stop()) {
      paused = true;
      std::this_thread::sleep_for(std::chrono::seconds(g_pause_s));
      star.c.p.send_signal(SIGCONT);
    }
    const auto took = e2e::pasted_text(star.c.m, text, copied, limit);
    keep_logs(star, "pause", r);
    std::printf("pause run %d: %s; C's paste of B's %zu MiB text %s after the copy; H's lines of relayed messages "
                "dropped: %zu; C's retries: %zu, streams it gave up for silence: %zu\n",
                r, paused ? stopped_at(pause_marks).c_str() : "C NOT stopped", size >> 20, shown(took).c_str(),
                star.h.count("peer not taking relayed messages"), star.c.count("[clip:text] retry offer="), star.c.count("dropping stalled transfer"));
    std::fflush(stdout);
  }
}

// The same with a folder of B's (one file) that C pastes: only C asks for
// it, so nothing else paces B's stream while C is stopped.
void pause_files(int runs, milliseconds limit, std::size_t size, std::size_t pause_marks) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar star;
    star.start();
    const auto folder = star.copy_folder(star.b, "shoot", size);
    const std::size_t marks = star.c.count("[clip:stream] recv_progress received=");
    auto p = star.start_paste(star.c, "pasted", limit);
    const bool midway =
        e2e::wait_until([&] { return star.c.count("[clip:stream] recv_progress received=") >= marks + pause_marks; }, limit);
    bool paused = false;
    if (midway && star.c.p.stop()) {
      paused = true;
      std::this_thread::sleep_for(std::chrono::seconds(g_pause_s));
      star.c.p.send_signal(SIGCONT);
    }
    const auto took = star.finish(p, folder);
    keep_logs(star, "pause-files", r);
    std::printf("pause-files run %d: %s; C's paste of B's %zu MiB folder %s; H's lines of relayed messages "
                "dropped: %zu; C's lines of reads asked again: %zu\n",
                r, paused ? stopped_at(pause_marks).c_str() : "C NOT stopped", size >> 20, shown(took).c_str(),
                star.h.count("peer not taking relayed messages"), star.c.count("retry"));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool run_paste = false, run_crossing = false, run_pause = false, run_pause_files = false;
  int runs = 3;
  milliseconds limit{120000};
  std::size_t size = 64u << 20;
  std::size_t pause_marks = 1;
  int keys = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "paste") == 0) run_paste = true;
    if (std::strcmp(argv[i], "crossing") == 0) run_crossing = true;
    if (std::strcmp(argv[i], "pause") == 0) run_pause = true;
    if (std::strcmp(argv[i], "pause-files") == 0) run_pause_files = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) limit = milliseconds(1000 * std::atoll(argv[++i]));
    if (std::strcmp(argv[i], "--logs") == 0 && i + 1 < argc) g_logs = argv[++i];
    if (std::strcmp(argv[i], "--pause-for") == 0 && i + 1 < argc) g_pause_s = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) keys = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--pause-at") == 0 && i + 1 < argc)
      pause_marks = static_cast<std::size_t>(std::atoll(argv[++i])) / 8;
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
      size = static_cast<std::size_t>(std::atoll(argv[++i])) << 20;
  }
  if (!run_paste && !run_crossing && !run_pause && !run_pause_files)
    run_paste = run_crossing = run_pause = run_pause_files = true;
  std::printf("core: %s\n", e2e::core_program().c_str());
  if (run_paste) paste(runs, limit, size);
  if (run_crossing) crossing(runs, limit, size, keys);
  if (run_pause) pause(runs, limit, size, pause_marks);
  if (run_pause_files) pause_files(runs, limit, size, pause_marks);
  return 0;
}
