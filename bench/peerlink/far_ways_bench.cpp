// The ways to a far machine when one of them stops or lies, against a real
// core (PONDREL_E2E_CORE, the built one by default, so two builds can be run
// in one go). Each run starts fresh desks H, A, B and C.
// - frozen: a square H-A, A-B, B-C, C-H, so A reaches C through B and
//   through H; A's pointer on C, one relay (--relay b, h or both, one after
//   the other) stops (SIGSTOP) for --frozen-for seconds. Meanwhile A types
//   six keys (how many C posts within 4 s of each, and the slowest), its
//   pointer comes back, C copies a 2 MiB text and A pastes it (the paste's
//   time). Once the relay runs again: the keys C posts then, and the
//   latest any key was posted after it was typed.
// - chain: a chain A-B-C-H whose B stops with A's pointer on C; A types a
//   key every quarter second until it takes the pointer back. Once B runs
//   again: the keys C posts of those.
// - forged: the star H-A, H-B, H-C, and a peer M linked to A alone that
//   sends every 2 s a sharing state in an envelope naming C as its origin
//   with ttl --ttl (16: no relay, or 15): A's paste of C's 2 MiB text, and
//   A's keys on C.
// - midstream: the square, A pasting C's 64 MiB text; once A has a part of
//   it, the relay that carries it stops: the paste's time after the stop.
// - late: the square, B stopped 5.5 s while A moves, taps a key and copies
//   a 72 MiB text C fetches through H (e2e/late_copies.hpp); then A holds
//   the key (--last key) or C copies a text of its own (--last copy): what
//   C posts, and where the desks' pasteboards end, once B runs again.
//
// Run: far_ways_bench [frozen] [chain] [forged] [midstream] [late] [--runs N] [--relay b|h|both]
//                     [--frozen-for SECONDS] [--ttl 16|15|both] [--last key|copy|both]
#include <signal.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/far_forger.hpp"
#include "e2e/hub_star.hpp"
#include "e2e/late_copies.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

std::string shown(const std::optional<milliseconds>& t) {
  return t ? std::to_string(t->count()) + " ms" : "not within the limit";
}

// The clock the desk stamps what it posts with.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<milliseconds>(steady::now().time_since_epoch()).count();
}

void square(e2e::HubStar& d) { d.start({{&d.h, &d.a}, {&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}}); }

// Six keys typed on A with its pointer on C: how many C posted within 4 s
// each, the slowest, and when each was typed (steady_ms).
struct Keys {
  int within = 0;
  std::optional<milliseconds> slowest;
  std::vector<std::int64_t> typed_at;
};
Keys type_keys(e2e::HubStar& d, int first_code) {
  Keys k;
  for (int i = 0; i < 6; ++i) {
    k.typed_at.push_back(steady_ms());
    const auto t = e2e::key_posted(d.a, d.c, std::to_string(first_code + i), 4s);
    if (t) ++k.within;
    if (t && (!k.slowest || *t > *k.slowest)) k.slowest = t;
  }
  return k;
}

void frozen(int runs, char relay, int frozen_for_s) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar d;
    square(d);
    e2e::Desk& stopped = relay == 'b' ? d.b : d.h;
    const char name = relay == 'b' ? 'B' : 'H';
    const bool crossed = d.cross_right(d.a, d.c) && d.a.focus_is(d.c.device_id, d.a.device_id);
    stopped.p.send_signal(SIGSTOP);
    const auto stopped_at = steady::now();
    const std::size_t posted_before = e2e::posted(d.c.m, 10).size();
    const Keys keys = type_keys(d, 0);
    // Back onto A, whose user pastes the text C copies.
    d.a.m.sim({"move-by", "-3000", "0"});
    const bool back = d.a.focus_is(d.a.device_id, d.a.device_id);
    const std::string text = e2e::lines_of_text(2 * kMiB, r);
    d.c.m.copy_text(text);
    const auto paste = e2e::pasted_text(d.a.m, text, steady::now(), 60s);
    std::this_thread::sleep_until(stopped_at + std::chrono::seconds(frozen_for_s));
    const std::size_t posted_frozen = e2e::posted(d.c.m, 10).size();
    stopped.p.send_signal(SIGCONT);
    std::this_thread::sleep_for(5s);
    // The keys in the order typed; those C posted late, and how late.
    const auto times = e2e::posted_times(d.c.m, 10);
    std::size_t late = times.size() - posted_frozen;
    std::int64_t latest = 0;
    for (std::size_t i = posted_before; i < times.size() && i - posted_before < keys.typed_at.size(); ++i)
      latest = std::max(latest, times[i] - keys.typed_at[i - posted_before]);
    std::printf("frozen run %d, %c stopped %d s: pointer onto C %s; keys on C within 4 s %d of 6, slowest %s; back "
                "on A %s; A's paste of C's 2 MiB text %s; posted on C once %c ran again: %zu; the latest key "
                "posted %lld ms after it was typed\n",
                r, name, frozen_for_s, crossed ? "yes" : "no", keys.within, shown(keys.slowest).c_str(),
                back ? "yes" : "no", shown(paste).c_str(), name, late, static_cast<long long>(latest));
    std::fflush(stdout);
  }
}

void chain(int runs) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar d;
    d.start({{&d.a, &d.b}, {&d.b, &d.c}, {&d.c, &d.h}});
    const bool crossed = d.cross_right(d.a, d.c) && d.a.focus_is(d.c.device_id, d.a.device_id);
    d.b.p.send_signal(SIGSTOP);
    const auto stopped_at = steady::now();
    const std::size_t posted_before = e2e::posted(d.c.m, 10).size();
    int typed = 0;
    const auto status = [&] { return e2e::read_status(d.a.m); };
    for (;;) {
      const auto st = status();
      if (st && st->focus_device == d.a.device_id) break;
      if (steady::now() - stopped_at > 30s) break;
      d.a.m.sim({"key", "down", std::to_string(typed % 10)});
      d.a.m.sim({"key", "up", std::to_string(typed % 10)});
      ++typed;
      std::this_thread::sleep_for(250ms);
    }
    const auto took_back = std::chrono::duration_cast<milliseconds>(steady::now() - stopped_at);
    d.b.p.send_signal(SIGCONT);
    std::this_thread::sleep_for(10s);
    const std::size_t late = e2e::posted(d.c.m, 10).size() - posted_before;
    std::printf("chain run %d: pointer onto C %s; B stopped, A took the pointer back after %lld ms with %d keys "
                "typed; C posted %zu of them once B ran again\n",
                r, crossed ? "yes" : "no", static_cast<long long>(took_back.count()), typed, late);
    std::fflush(stdout);
  }
}

void forged(int runs, std::uint8_t ttl) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar d;
    d.start();
    e2e::FarForger m(d, ttl);
    const std::string text = e2e::lines_of_text(2 * kMiB, r);
    d.c.m.copy_text(text);
    const auto paste = e2e::pasted_text(d.a.m, text, steady::now(), 60s);
    const bool crossed = d.cross_right(d.a, d.c);
    const Keys keys = type_keys(d, 0);
    std::printf("forged run %d, ttl %d: A's paste of C's 2 MiB text %s; pointer onto C %s; keys on C within 4 s %d "
                "of 6, slowest %s; forged envelopes sent %llu%s\n",
                r, static_cast<int>(ttl), shown(paste).c_str(), crossed ? "yes" : "no", keys.within,
                shown(keys.slowest).c_str(), static_cast<unsigned long long>(m.sent()),
                m.ready() ? "" : " (M never got ready)");
    std::fflush(stdout);
  }
}

void midstream(int runs) {
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar d;
    square(d);
    const std::string text = e2e::lines_of_text(64 * kMiB, r);
    const std::string progress = "[clip:text] recv_progress transfer=";
    const auto b0 = e2e::bytes_of(d.b.m, d.b.p);
    const auto h0 = e2e::bytes_of(d.h.m, d.h.p);
    const std::size_t marks = d.a.count(progress);
    d.c.m.copy_text(text);
    const auto copied = steady::now();
    std::optional<milliseconds> took;
    std::thread paster([&] { took = e2e::pasted_text(d.a.m, text, copied, 120s); });
    const bool under_way = e2e::wait_until([&] { return d.a.count(progress) > marks; }, 60s);
    const auto b_sent = e2e::bytes_of(d.b.m, d.b.p).written - b0.written;
    const auto h_sent = e2e::bytes_of(d.h.m, d.h.p).written - h0.written;
    e2e::Desk& way = b_sent > h_sent ? d.b : d.h;
    way.p.send_signal(SIGSTOP);
    const auto stopped_at = steady::now();
    paster.join();
    const auto after = std::chrono::duration_cast<milliseconds>(steady::now() - stopped_at);
    way.p.send_signal(SIGCONT);
    std::printf("midstream run %d: %s; %s stopped; A's paste of C's 64 MiB text %s after the copy, %lld ms after the "
                "stop; A's streams given up for silence %zu, retries %zu\n",
                r, under_way ? "under way" : "NOT under way", &way == &d.b ? "B" : "H", shown(took).c_str(),
                static_cast<long long>(after.count()), d.a.count("dropping stalled transfer"),
                d.a.count("[clip:text] retry offer="));
    std::fflush(stdout);
  }
}

void late(int runs, e2e::LateCopies::Last last) {
  using Last = e2e::LateCopies::Last;
  for (int r = 1; r <= runs; ++r) {
    e2e::HubStar d;
    square(d);
    const auto got = e2e::LateCopies::run(d, last);
    const std::string note = fmt::format("; B stopped {} ms{}", got.stopped_for.count(),
                                         got.ran_again_midway ? ", ran again before C had pasted A's text" : "");
    if (!got.ready)
      std::printf("late run %d: not ready: %s\n", r, got.why_not.c_str());
    else if (last == Last::KeyHeld)
      std::printf("late run %d, A holds the key: C posted it pressed %zu and let go %zu (A: 5 and 4); still held 5 s "
                  "after B ran again %s; moves posted after the held press %zu%s\n",
                  r, got.presses, got.releases, got.still_held ? "yes" : "no", got.moves_after_hold, note.c_str());
    else
      std::printf("late run %d, C copies last: C's pasteboard changed %lld times in the 5 s after B ran again; desks "
                  "pasting C's own text %d of 4%s\n",
                  r, static_cast<long long>(got.board_changes), got.desks_on_own, note.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool run_frozen = false, run_chain = false, run_forged = false, run_midstream = false, run_late = false;
  int runs = 3;
  int frozen_for = 30;
  std::string relay = "both", ttl = "both", last = "both";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "frozen") run_frozen = true;
    else if (a == "chain") run_chain = true;
    else if (a == "forged") run_forged = true;
    else if (a == "midstream") run_midstream = true;
    else if (a == "late") run_late = true;
    else if (a == "--runs") runs = std::atoi(value().c_str());
    else if (a == "--relay") relay = value();
    else if (a == "--frozen-for") frozen_for = std::atoi(value().c_str());
    else if (a == "--ttl") ttl = value();
    else if (a == "--last") last = value();
    else {
      std::fprintf(stderr, "far_ways_bench: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (!run_frozen && !run_chain && !run_forged && !run_midstream && !run_late)
    run_frozen = run_chain = run_forged = run_midstream = run_late = true;
  if (run_frozen)
    for (char r : {'b', 'h'})
      if (relay == "both" || relay[0] == r) frozen(runs, r, frozen_for);
  if (run_chain) chain(runs);
  if (run_forged)
    for (int t : {16, 15})
      if (ttl == "both" || std::atoi(ttl.c_str()) == t) forged(runs, static_cast<std::uint8_t>(t));
  if (run_midstream) midstream(runs);
  if (run_late) {
    if (last == "both" || last == "key") late(runs, e2e::LateCopies::Last::KeyHeld);
    if (last == "both" || last == "copy") late(runs, e2e::LateCopies::Last::CopyOnC);
  }
  return 0;
}
