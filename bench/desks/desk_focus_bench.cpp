// Where the pointer and the keys end up on desks of real cores, run
// against a core build (PONDREL_E2E_CORE, the built one by default, so two
// builds are measured in the same setup):
// - far: the desks in a row, the pointer driven from the first across each
//   edge to the last and back; per desk its cursor, its focus, the keys it
//   holds (posted down and not up) and whether it saw the focus leave.
//   Shapes: a chain A | B | C, a star B | A | C, A | B | C linked all three
//   with D behind B.
// - freeze: a star A-B, A-C, B right of A, the pointer on B; B's core is
//   stopped for 20 s (SIGSTOP) while the user on A types a key every 0.2 s.
//   When A takes the pointer back, how many keys went to B meanwhile, the
//   key presses B posts once it runs again and how late, and what each desk
//   holds at the end. With --freeze-shapes also the far desk of a chain
//   A | B | C and a fourth desk D behind B of three linked desks, frozen.
// - stop: two desks, the pointer on B, a key held on A; B's core quits
//   (SIGINT): whether B's posted events end with the key still down.
// - edges: two desks A | B; a star with B right of, C below and D left of
//   A; a chain A | B | C. Each edge to its desk and back, keys typed there
//   posted only there; the time from typing a key to its post one and two
//   hops away.
// - paused: two desks B | H, B's user driving H. Each trial B's pointer
//   moves on H, and H's core is stopped (SIGSTOP) for 0.4 to 1.0 s within
//   20 ms of the move, so now and then H has posted the move and its tap
//   reads the echo late, without a stall (more often beside busy loops). How many trials H claimed the pointer
//   in (broadcast a focus of its own) though its user did nothing.
// Each run starts fresh desks.
//
// Run: desk_focus_bench [far] [freeze [--freeze-shapes]] [stop] [edges] [paused [--trials N]] [--runs N]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "e2e/desks.hpp"

namespace {

using namespace pondrel;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
using e2e::Desk;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now().time_since_epoch()).count();
}

// Keys posted down and never up, by macOS key code.
std::string held_keys(e2e::Machine& m) {
  std::map<std::string, int> n;
  for (const auto& k : e2e::posted(m, 10)) ++n[k];
  for (const auto& k : e2e::posted(m, 11)) --n[k];
  std::string out;
  for (const auto& [k, c] : n)
    if (c > 0) out += (out.empty() ? "" : ",") + k;
  return out.empty() ? "none" : out;
}

std::string cursor_text(e2e::Machine& m) {
  auto c = nlohmann::json::parse(m.sim({"cursor"}).stdout_text, nullptr, false);
  if (!c.is_object()) return "?";
  return fmt::format("{} at ({}, {})", c["hidden"].value("1", false) ? "hidden" : "shown", c.value("x", 0.0),
                     c.value("y", 0.0));
}

std::string focus_text(const Desk& d, const std::map<std::string, std::string>& names) {
  auto s = d.status();
  if (!s) return "?";
  auto name = [&](const std::optional<std::string>& id) {
    if (!id) return std::string("-");
    auto it = names.find(*id);
    return it == names.end() ? *id : it->second;
  };
  return name(s->focus_device) + " from " + name(s->source_device);
}

// The desks, started and linked, each seeing every other online.
struct Desks {
  std::vector<std::unique_ptr<Desk>> d;
  std::map<std::string, std::string> names;  // device id -> letter
  bool ok = true;

  Desks(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& links) {
    for (std::size_t i = 0; i < n; ++i) {
      d.push_back(std::make_unique<Desk>());
      d.back()->start();
      names[d.back()->device_id] = std::string(1, static_cast<char>('A' + i));
    }
    for (const auto& [a, b] : links) d[a]->dial(*d[b]);
    for (const auto& x : d)
      for (const auto& y : d)
        if (x != y && !x->sees_online(y->device_id, 2 * e2e::kDeadline)) {
          std::printf("  %s never saw %s online\n", names[x->device_id].c_str(), names[y->device_id].c_str());
          ok = false;
        }
  }
  ~Desks() {
    for (auto& x : d) x->stop();
  }
  Desk& operator[](std::size_t i) { return *d[i]; }
};

// The GUI on `gui` places each desk at (x, y); done when each of them shows
// gui's screen at (-x, -y) and gui still shows the arrangement a second on.
bool place(Desk& gui, const std::vector<std::tuple<Desk*, std::int32_t, std::int32_t>>& at) {
  auto shows = [](const Desk& on, const std::string& dev, std::int32_t x, std::int32_t y) {
    auto s = on.status();
    if (!s) return false;
    for (const auto& n : s->layout.screens)
      if (n.device_id == dev && n.x == x && n.y == y) return true;
    return false;
  };
  auto agreed = [&] {
    for (const auto& [desk, x, y] : at)
      if (!shows(gui, desk->device_id, x, y) || !shows(*desk, gui.device_id, -x, -y)) return false;
    return true;
  };
  for (auto deadline = steady::now() + 30s; steady::now() < deadline;) {
    auto st = gui.status();
    if (!st) continue;
    auto layout = st->layout;
    for (auto& n : layout.screens) {
      if (n.id.is_local()) n.enabled = true;
      for (const auto& [desk, x, y] : at)
        if (n.device_id == desk->device_id) {
          n.x = x;
          n.y = y;
          n.enabled = true;
        }
    }
    gui.send(core_ipc::ApplyLayout{layout});
    if (e2e::wait_until(agreed, 3s) && !e2e::wait_until([&] { return !agreed(); }, 1s)) return true;
  }
  return false;
}

struct FarShape {
  const char* name;
  std::size_t desks;
  std::vector<std::pair<std::size_t, std::size_t>> links;
  std::vector<std::size_t> row;
};

void far(int runs) {
  const FarShape shapes[] = {
      {"chain A | B | C", 3, {{0, 1}, {2, 1}}, {0, 1, 2}},
      {"star B | A | C (B drives)", 3, {{0, 1}, {0, 2}}, {1, 0, 2}},
      {"mesh A | B | C with D behind B", 4, {{0, 1}, {0, 2}, {1, 2}, {3, 1}}, {0, 1, 2, 3}},
  };
  for (const auto& shape : shapes) {
    for (int r = 1; r <= runs; ++r) {
      std::printf("far %s, run %d\n", shape.name, r);
      Desks desks(shape.desks, shape.links);
      if (!desks.ok) continue;
      std::vector<Desk*> row;
      for (std::size_t i : shape.row) row.push_back(&desks[i]);
      Desk& driver = *row.front();
      std::vector<e2e::DeskAt> places;
      for (std::size_t k = 1; k < row.size(); ++k) places.emplace_back(row[k], static_cast<std::int32_t>(1920 * k));
      e2e::arrange(driver, places);
      driver.m.sim({"move", "1001", "500"});
      driver.m.sim({"move", "5000", "500"});
      bool reached = true;
      for (std::size_t k = 1; k < row.size() && reached; ++k) {
        if (k > 1) driver.m.sim({"move-by", "3000", "0"});
        reached = e2e::wait_until([&] { return !e2e::posted(row[k]->m, 5).empty(); });
      }
      if (!reached) {
        std::printf("  the pointer did not reach the last desk\n");
        continue;
      }
      driver.m.sim({"key", "down", "0"});
      driver.m.sim({"key", "up", "0"});
      e2e::wait_until([&] { return !e2e::posted(row.back()->m, 11).empty(); });
      for (std::size_t k = row.size() - 1; k-- > 1;) {
        driver.m.sim({"move-by", "-3000", "0"});
        driver.focus_is(row[k]->device_id, driver.device_id);
      }
      driver.m.sim({"move-by", "-3000", "0"});
      e2e::wait_until([&] { return !e2e::cursor_hidden(driver.m); });
      // What the desks show once every message had time to arrive.
      std::this_thread::sleep_for(2s);
      for (Desk* d : row) {
        const std::string& name = desks.names[d->device_id];
        std::printf("  %s: cursor %s; focus %s; keys held %s; focus lines %zu; resets on focus %zu\n", name.c_str(),
                    cursor_text(d->m).c_str(), focus_text(*d, desks.names).c_str(), held_keys(d->m).c_str(),
                    d->count("[input:focus] remote focus"),
                    d->count("[input:reset] release injected input state reason=input_focus"));
      }
      std::fflush(stdout);
    }
  }
}

struct FreezeShape {
  const char* name;
  std::size_t desks;
  std::vector<std::pair<std::size_t, std::size_t>> links;
  std::vector<std::tuple<std::size_t, std::int32_t, std::int32_t>> at;  // where A places each desk
  std::vector<std::size_t> path;                                         // the desks right of A, in turn
};

void freeze(int runs, bool all_shapes) {
  const FreezeShape shapes[] = {
      {"star A-B, A-C; B frozen, one hop", 3, {{0, 1}, {0, 2}}, {{1, 1920, 0}, {2, -1920, 0}}, {1}},
      {"chain A | B | C; C frozen, two hops", 3, {{0, 1}, {2, 1}}, {{1, 1920, 0}, {2, 3840, 0}}, {1, 2}},
      {"mesh A | B | C with D behind B; D frozen", 4, {{0, 1}, {0, 2}, {1, 2}, {3, 1}},
       {{1, 1920, 0}, {2, 3840, 0}, {3, 5760, 0}}, {1, 2, 3}},
  };
  for (const auto& shape : shapes) {
    if (!all_shapes && &shape != &shapes[0]) break;
    for (int r = 1; r <= runs; ++r) {
      std::printf("freeze %s, run %d\n", shape.name, r);
      Desks desks(shape.desks, shape.links);
      if (!desks.ok) continue;
      Desk& a = desks[0];
      std::vector<std::tuple<Desk*, std::int32_t, std::int32_t>> at;
      for (const auto& [i, x, y] : shape.at) at.emplace_back(&desks[i], x, y);
      if (!place(a, at)) {
        std::printf("  the desks did not take the arrangement\n");
        continue;
      }
      a.m.sim({"move", "1001", "500"});
      a.m.sim({"move", "5000", "500"});
      bool reached = true;
      for (std::size_t k = 0; k < shape.path.size() && reached; ++k) {
        if (k > 0) a.m.sim({"move-by", "3000", "0"});
        reached = e2e::wait_until([&] { return !e2e::posted(desks[shape.path[k]].m, 5).empty(); });
      }
      if (!reached) continue;
      Desk& b = desks[shape.path.back()];
      const std::string& name = desks.names[b.device_id];
      const std::size_t b_keys_before = e2e::posted(b.m, 10).size();
      b.p.send_signal(SIGSTOP);
      const auto stopped = steady::now();
      std::optional<std::int64_t> back_ms;
      int typed = 0, typed_before_back = 0;
      std::vector<std::int64_t> typed_at;
      while (steady::now() - stopped < 20s) {
        const auto next = stopped + std::chrono::milliseconds(200 * (typed + 1));
        typed_at.push_back(now_ms());
        a.m.sim({"key", "down", "0"});
        a.m.sim({"key", "up", "0"});
        ++typed;
        if (!back_ms) {
          if (!e2e::cursor_hidden(a.m))
            back_ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - stopped).count();
          else
            typed_before_back = typed;
        }
        std::this_thread::sleep_until(next);
      }
      b.p.send_signal(SIGCONT);
      // The frozen desk reads what waited and links again; then it has had
      // its say.
      std::this_thread::sleep_for(8s);
      // It posts nothing while stopped: what it posted since is what it
      // posted after it woke.
      const auto b_posted_at = e2e::posted_times(b.m, 10);
      const std::size_t after = b_posted_at.size() - b_keys_before;
      std::int64_t latest = 0;
      for (std::size_t i = b_keys_before; i < b_posted_at.size(); ++i)
        latest = std::max(latest, b_posted_at[i] - typed_at.front());
      const std::string to_b = "target_device=Some(\"" + b.device_id + "\") msg=KeyPress";
      std::printf("  A took the pointer back after %s ms; keys typed until then %d (of %d); presses A routed to %s "
                  "%zu\n",
                  back_ms ? std::to_string(*back_ms).c_str() : "(never)", typed_before_back, typed, name.c_str(),
                  a.count(to_b));
      std::printf("  %s posted after it woke: %zu key presses, %zu key events in all, the last %lld ms after the "
                  "first key was typed; its stall lines %zu\n",
                  name.c_str(), after, e2e::posted(b.m, 10).size() + e2e::posted(b.m, 11).size(),
                  static_cast<long long>(latest), b.count("[input:stall]"));
      std::string held;
      for (std::size_t i = 0; i < shape.desks; ++i)
        held += fmt::format("{}{} {}", i == 0 ? "" : ", ", desks.names[desks[i].device_id], held_keys(desks[i].m));
      std::printf("  held: %s; cursors: A %s, %s %s\n", held.c_str(), cursor_text(a.m).c_str(), name.c_str(),
                  cursor_text(b.m).c_str());
      std::fflush(stdout);
    }
  }
}

void stop(int runs) {
  for (int r = 1; r <= runs; ++r) {
    Desks desks(2, {{0, 1}});
    if (!desks.ok) continue;
    Desk &a = desks[0], &b = desks[1];
    e2e::arrange(a, {{&b, 1920}});
    a.m.sim({"move", "1001", "500"});
    a.m.sim({"move", "5000", "500"});
    if (!e2e::wait_until([&] { return !e2e::posted(b.m, 5).empty(); })) continue;
    a.m.sim({"key", "down", "56"});
    a.m.sim({"button", "down", "left"});
    e2e::wait_until([&] { return !e2e::posted(b.m, 10).empty() && !e2e::clicks(b.m, 1).empty(); });
    const bool exited = b.stop();
    std::printf("stop run %d: B exited by itself %s; held on B after its stop: keys %s, buttons %zu\n", r,
                exited ? "yes" : "no", held_keys(b.m).c_str(), e2e::clicks(b.m, 1).size() - e2e::clicks(b.m, 2).size());
    a.m.sim({"button", "up", "left"});
    a.m.sim({"key", "up", "56"});
    std::fflush(stdout);
  }
}

// Types `n` keys on `from` and gives the time of each from typing to its
// post on `to`; also tells whether any other desk posted a key.
// The key goes into the tap's feed just before the typing command ends:
// the time counts from the command's start, and `command` collects how long
// the command itself took (the part of the time that is the stand-in's).
std::vector<std::int64_t> command;

std::vector<std::int64_t> key_times(Desk& from, Desk& to, const std::vector<Desk*>& others, int n, bool& stray) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < n; ++i) {
    const std::size_t had = e2e::posted(to.m, 10).size();
    const std::int64_t typed = now_ms();
    from.m.sim({"key", "down", "0"});
    command.push_back(now_ms() - typed);
    from.m.sim({"key", "up", "0"});
    if (!e2e::wait_until([&] { return e2e::posted(to.m, 11).size() > had; }, 5s)) continue;
    const auto at = e2e::posted_times(to.m, 10);
    if (at.size() > had) out.push_back(at[had] - typed);
  }
  for (Desk* o : others)
    if (!e2e::posted(o->m, 10).empty()) stray = true;
  return out;
}

std::string times_text(std::vector<std::int64_t> t) {
  if (t.empty()) return "none posted";
  std::sort(t.begin(), t.end());
  return fmt::format("median {} ms (min {}, max {}, n {})", t[t.size() / 2], t.front(), t.back(), t.size());
}

// Pushes `driver`'s pointer across an edge: `to` the edge's move there,
// then the move beyond it.
struct Edge {
  const char* name;
  std::vector<std::string> near, beyond, back;
};

void edges(int runs) {
  const Edge right{"right", {"move", "1001", "500"}, {"move", "5000", "500"}, {"move-by", "-3000", "0"}};
  const Edge bottom{"bottom", {"move", "960", "601"}, {"move", "960", "5000"}, {"move-by", "0", "-3000"}};
  const Edge left{"left", {"move", "900", "500"}, {"move", "-5000", "500"}, {"move-by", "3000", "0"}};
  for (int r = 1; r <= runs; ++r) {
    {
      Desks desks(2, {{0, 1}});
      if (!desks.ok) continue;
      Desk &a = desks[0], &b = desks[1];
      e2e::arrange(a, {{&b, 1920}});
      a.m.sim(right.near);
      a.m.sim(right.beyond);
      const bool there = e2e::wait_until([&] { return !e2e::posted(b.m, 5).empty(); });
      bool stray = false;
      auto t = key_times(a, b, {&a}, 10, stray);
      a.m.sim(right.back);
      const bool home = e2e::wait_until([&] { return !e2e::cursor_hidden(a.m); });
      std::printf("edges two desks run %d: right to B %s, back %s, keys on B %s%s\n", r, there ? "yes" : "NO",
                  home ? "yes" : "NO", times_text(t).c_str(), stray ? "; KEYS ELSEWHERE" : "");
    }
    {
      Desks desks(4, {{0, 1}, {0, 2}, {0, 3}});
      if (!desks.ok) continue;
      Desk &a = desks[0], &b = desks[1], &c = desks[2], &d = desks[3];
      if (!place(a, {{&b, 1920, 0}, {&c, 0, 1080}, {&d, -1920, 0}})) {
        std::printf("edges star run %d: the desks did not take the arrangement\n", r);
        continue;
      }
      for (auto [edge, to] : {std::pair{&right, &b}, std::pair{&bottom, &c}, std::pair{&left, &d}}) {
        const std::size_t moves = e2e::posted(to->m, 5).size();
        a.m.sim(edge->near);
        a.m.sim(edge->beyond);
        const bool there = e2e::wait_until([&] { return e2e::posted(to->m, 5).size() > moves; }) &&
                           a.focus_is(to->device_id, a.device_id);
        std::vector<Desk*> others;
        for (Desk* o : {&b, &c, &d})
          if (o != to) others.push_back(o);
        bool stray = false;
        const std::size_t before_elsewhere = [&] {
          std::size_t n = 0;
          for (Desk* o : others) n += e2e::posted(o->m, 10).size();
          return n;
        }();
        auto t = key_times(a, *to, {}, 5, stray);
        std::size_t elsewhere = 0;
        for (Desk* o : others) elsewhere += e2e::posted(o->m, 10).size();
        a.m.sim(edge->back);
        const bool home = e2e::wait_until([&] { return !e2e::cursor_hidden(a.m); }) &&
                          a.focus_is(a.device_id, a.device_id);
        std::printf("edges star run %d: %s to %s %s, back %s, keys there %s, keys elsewhere %zu\n", r, edge->name,
                    desks.names[to->device_id].c_str(), there ? "yes" : "NO", home ? "yes" : "NO",
                    times_text(t).c_str(), elsewhere - before_elsewhere);
      }
    }
    {
      Desks desks(3, {{0, 1}, {2, 1}});
      if (!desks.ok) continue;
      Desk &a = desks[0], &b = desks[1], &c = desks[2];
      e2e::arrange(a, {{&b, 1920}, {&c, 3840}});
      a.m.sim(right.near);
      a.m.sim(right.beyond);
      e2e::wait_until([&] { return !e2e::posted(b.m, 5).empty(); });
      bool stray = false;
      auto one = key_times(a, b, {}, 10, stray);
      a.m.sim({"move-by", "3000", "0"});
      e2e::wait_until([&] { return !e2e::posted(c.m, 5).empty(); });
      const std::size_t on_b = e2e::posted(b.m, 10).size();
      auto two = key_times(a, c, {}, 10, stray);
      std::printf("edges chain run %d: keys one hop (A to B) %s; two hops (A to C through B) %s; keys on B while on "
                  "C %zu\n",
                  r, times_text(one).c_str(), times_text(two).c_str(), e2e::posted(b.m, 10).size() - on_b);
    }
    std::printf("edges run %d: the typing command itself took %s\n", r, times_text(command).c_str());
    command.clear();
    std::fflush(stdout);
  }
}

}  // namespace

void paused(int runs, int trials) {
  std::mt19937 random(76);
  std::uniform_int_distribution<int> soon_ms(0, 20);
  std::uniform_int_distribution<int> stop_ms(400, 1000);
  for (int r = 1; r <= runs; ++r) {
    std::printf("paused B | H, run %d\n", r);
    Desks desks(2, {{0, 1}});
    if (!desks.ok) continue;
    Desk& b = desks[0];
    Desk& h = desks[1];
    e2e::arrange(b, {{&h, 1920}});
    int claimed = 0, done = 0;
    for (int t = 0; t < trials; ++t) {
      if (!h.focus_is(h.device_id, b.device_id)) {
        // Onto H again, from B's own screen.
        b.m.sim({"move-by", "-3000", "0"});
        e2e::wait_until([&] { return !e2e::cursor_hidden(b.m); });
        b.m.sim({"move", "1001", "500"});
        b.m.sim({"move", "5000", "500"});
        if (!h.focus_is(h.device_id, b.device_id)) continue;
      }
      const std::size_t claims = h.count("[input:focus] broadcast");
      const std::size_t moves = e2e::posted(h.m, 5).size();
      b.m.sim({"move-by", t % 2 == 0 ? "40" : "-40", "10"});
      // Somewhere in the few milliseconds the move takes to reach H, be
      // posted and come back through H's tap.
      std::this_thread::sleep_for(std::chrono::milliseconds(soon_ms(random)));
      h.p.send_signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::milliseconds(stop_ms(random)));
      h.p.send_signal(SIGCONT);
      if (!e2e::wait_until([&] { return e2e::posted(h.m, 5).size() > moves; })) continue;
      // Time for H's tap to read what waited.
      std::this_thread::sleep_for(500ms);
      ++done;
      if (h.count("[input:focus] broadcast") > claims) ++claimed;
    }
    std::printf("  [figures] paused: H claimed the pointer in %d of %d trials\n", claimed, done);
    std::fflush(stdout);
  }
}

int main(int argc, char** argv) {
  bool run_far = false, run_freeze = false, run_stop = false, run_edges = false, freeze_shapes = false;
  bool run_paused = false;
  int runs = 3, trials = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "far") == 0) run_far = true;
    if (std::strcmp(argv[i], "freeze") == 0) run_freeze = true;
    if (std::strcmp(argv[i], "--freeze-shapes") == 0) freeze_shapes = true;
    if (std::strcmp(argv[i], "stop") == 0) run_stop = true;
    if (std::strcmp(argv[i], "edges") == 0) run_edges = true;
    if (std::strcmp(argv[i], "paused") == 0) run_paused = true;
    if (std::strcmp(argv[i], "--trials") == 0 && i + 1 < argc) trials = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
  }
  if (!run_far && !run_freeze && !run_stop && !run_edges && !run_paused)
    run_far = run_freeze = run_stop = run_edges = run_paused = true;
  std::printf("core: %s\n", e2e::core_program().c_str());
  if (run_far) far(runs);
  if (run_freeze) freeze(runs, freeze_shapes);
  if (run_stop) stop(runs);
  if (run_edges) edges(runs);
  if (run_paused) paused(runs, trials);
  return 0;
}
