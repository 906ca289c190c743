// Whether real cores agree on one arrangement of their screens, against a
// core of your choice (PONDREL_E2E_CORE, the built one by default):
// - shapes: fresh desks linked as two, a chain A-B-C, a star A-B A-C, a mesh,
//   a star of four and a mesh with a fourth desk behind one. Per run: how
//   long after the last link the desks first agreed for good (agreed and
//   still agreed a second later), whether they agree 15 s after the last
//   link, and how many edges of A's layout lead there and back when each
//   desk's user pushes the pointer on (see e2e/layout_agreement.hpp).
// - edits: A | B | C placed in a row; then the user on A places B below A
//   and C right of B, and the user on C places A above C, the second edit
//   0, 100 or 300 ms after the first. Per trial: whether the desks agree on
//   one of the two edits within the limit, and how long after the second
//   edit was sent.
//
// Run: desks_agree_bench [shapes] [edits] [--runs N] [--limit SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/layout_agreement.hpp"

namespace {

using namespace pondrel;
using namespace pondrel::e2e;
using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

struct Desks {
  std::vector<std::unique_ptr<Desk>> owned;
  std::vector<Desk*> all;
  explicit Desks(int n) {
    for (int i = 0; i < n; ++i) all.push_back(owned.emplace_back(std::make_unique<Desk>()).get());
  }
  ~Desks() { stop_all({all.begin(), all.end()}); }
};

std::string shown(const std::optional<milliseconds>& t, milliseconds limit) {
  if (!t) return "not within " + std::to_string(limit.count() / 1000) + " s";
  return std::to_string(t->count()) + " ms";
}

std::string summary(std::vector<std::optional<milliseconds>> all, milliseconds limit) {
  std::vector<long> done;
  for (const auto& t : all)
    if (t) done.push_back(static_cast<long>(t->count()));
  std::sort(done.begin(), done.end());
  std::string out = std::to_string(done.size()) + " of " + std::to_string(all.size()) + " within " +
                    std::to_string(limit.count() / 1000) + " s";
  if (!done.empty())
    out += ", median " + std::to_string(done[done.size() / 2]) + " ms, max " + std::to_string(done.back()) + " ms";
  return out;
}

struct Shape {
  const char* name;
  int desks;
  std::vector<std::pair<int, int>> links;
};

void shapes(int runs, milliseconds limit) {
  const std::vector<Shape> all = {
      {"two", 2, {{1, 0}}},
      {"chain A-B, B-C", 3, {{0, 1}, {2, 1}}},
      {"star A-B, A-C", 3, {{0, 1}, {0, 2}}},
      {"mesh", 3, {{0, 1}, {1, 2}, {0, 2}}},
      {"star of four", 4, {{0, 1}, {0, 2}, {0, 3}}},
      {"mesh, fourth behind C", 4, {{0, 1}, {1, 2}, {2, 0}, {3, 2}}},
  };
  for (const Shape& shape : all) {
    std::vector<std::optional<milliseconds>> times;
    int agreed_at_15 = 0, edges_right = 0, edges_all = 0;
    for (int r = 1; r <= runs; ++r) {
      Desks d(shape.desks);
      for (Desk* desk : d.all) desk->start();
      for (auto [from, to] : shape.links) d.all[from]->dial(*d.all[to]);
      const auto linked = clock_type::now();
      for (auto [from, to] : shape.links) {
        d.all[from]->sees_online(d.all[to]->device_id);
        d.all[to]->sees_online(d.all[from]->device_id);
      }
      const auto waited = std::chrono::duration_cast<milliseconds>(clock_type::now() - linked);
      auto t = wait_for_agreement(d.all, limit);
      if (t) *t += waited;
      times.push_back(t);
      std::this_thread::sleep_until(linked + std::chrono::seconds(15));
      std::string views;
      const bool agree = desks_agree(d.all, &views);
      agreed_at_15 += agree ? 1 : 0;
      const auto edges = edges_of(d.all);
      const auto walked = walk_every_edge(d.all);
      int right = 0;
      std::string wrong;
      for (const Walked& w : walked) {
        const std::string to(1, static_cast<char>('A' + (std::ranges::find(d.all, w.edge.to) - d.all.begin())));
        const std::string from(1, static_cast<char>('A' + (std::ranges::find(d.all, w.edge.from) - d.all.begin())));
        if (w.reached == to)
          ++right;
        else
          wrong += " " + from + " " + side_name(w.edge.side) + " reached " + (w.reached.empty() ? "none" : w.reached) +
                   " (A's layout: " + to + ")";
      }
      edges_right += right;
      edges_all += static_cast<int>(edges.size());
      std::printf("%s run %d: agreed %s after the last link; at 15 s %s; edges there and back %d of %zu%s\n%s",
                  shape.name, r, shown(t, limit).c_str(), agree ? "agree" : "differ", right, edges.size(),
                  wrong.c_str(), agree ? "" : views.c_str());
      std::fflush(stdout);
    }
    std::printf("%s: agreed %s; agree at 15 s in %d of %d; edges there and back %d of %d\n", shape.name,
                summary(times, limit).c_str(), agreed_at_15, runs, edges_right, edges_all);
    std::fflush(stdout);
  }
}

// Waits until the desks agree on a picture other than `before` and still do
// a second later; the time from `from`.
std::optional<milliseconds> agreement_other_than(const std::vector<Desk*>& desks, const Picture& before,
                                                 clock_type::time_point from, milliseconds limit) {
  auto settled = [&] {
    auto p = picture_of(*desks.front(), desks);
    return desks_agree(desks) && p && *p != before;
  };
  while (clock_type::now() - from < limit) {
    if (!settled()) {
      std::this_thread::sleep_for(milliseconds(5));
      continue;
    }
    const auto at = clock_type::now();
    if (!wait_until([&] { return !settled(); }, std::chrono::seconds(1)))
      return std::chrono::duration_cast<milliseconds>(at - from);
  }
  return std::nullopt;
}

void edits(int runs, milliseconds limit) {
  constexpr std::string_view kStamped = "[core:layout] GUI layout stamped";
  for (int gap_ms : {0, 100, 300}) {
    std::vector<std::optional<milliseconds>> times;
    int a_won = 0, c_won = 0;
    for (int r = 1; r <= runs; ++r) {
      Desks d(3);
      Desk &a = *d.all[0], &b = *d.all[1], &c = *d.all[2];
      for (Desk* desk : d.all) desk->start();
      a.dial(b);
      c.dial(b);
      a.sees_online(c.device_id, 2 * kDeadline);
      c.sees_online(a.device_id, 2 * kDeadline);
      arrange(a, {{&b, 1920}, {&c, 3840}});
      wait_for_agreement(d.all);
      const auto row = picture_of(a, d.all);
      const std::vector<Placed> on_a{{&b, 0, 1080}, {&c, 1920, 1080}};
      const std::vector<Placed> on_c{{&a, 0, -1080}, {&b, -1920, 0}};
      auto edit_a = placement(a, on_a);
      auto edit_c = placement(c, on_c);
      if (!row || !edit_a || !edit_c) {
        std::printf("edits %d ms run %d: set-up failed\n", gap_ms, r);
        times.push_back(std::nullopt);
        continue;
      }
      const std::size_t a_before = a.count(kStamped), c_before = c.count(kStamped);
      a.send(*edit_a);
      std::this_thread::sleep_for(milliseconds(gap_ms));
      c.send(*edit_c);
      const auto second = clock_type::now();
      wait_until([&] { return a.count(kStamped) > a_before && c.count(kStamped) > c_before; });
      const auto t = agreement_other_than(d.all, *row, second, limit);
      times.push_back(t);
      std::string views;
      desks_agree(d.all, &views);
      const auto p = picture_of(a, d.all);
      const char* won = "neither";
      if (p && p->at(b.device_id).y == 1080 && p->at(c.device_id).x == 1920) won = "A's", ++a_won;
      if (p && p->at(c.device_id).y == 1080 && p->at(c.device_id).x == 0) won = "C's", ++c_won;
      std::printf("edits %d ms run %d: %s, %s edit\n%s", gap_ms, r, shown(t, limit).c_str(), won,
                  t ? "" : views.c_str());
      std::fflush(stdout);
    }
    std::printf("edits %d ms apart: converged %s; A's edit %d, C's edit %d\n", gap_ms, summary(times, limit).c_str(),
                a_won, c_won);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool run_shapes = false, run_edits = false;
  int runs = 10;
  milliseconds limit{15000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "shapes") == 0) run_shapes = true;
    if (std::strcmp(argv[i], "edits") == 0) run_edits = true;
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) limit = milliseconds(1000 * std::atoll(argv[++i]));
  }
  if (!run_shapes && !run_edits) run_shapes = run_edits = true;
  std::printf("core: %s\n", e2e::core_program().c_str());
  if (run_shapes) shapes(runs, limit);
  if (run_edits) edits(runs, limit);
  return 0;
}
