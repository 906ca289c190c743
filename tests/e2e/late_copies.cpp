#include "e2e/late_copies.hpp"

#include <signal.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace pondrel::e2e {

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::chrono::milliseconds kLimit = 60s;
// What C's reach of the others can take: the keys and moves the stopped
// relay held, a late offer and the paste it would start.
constexpr std::chrono::milliseconds kWatched = 5s;

// A thread joined however the run ends.
class Resume {
 public:
  explicit Resume(std::function<void()> run) : thread_(std::move(run)) {}
  ~Resume() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

LateCopies::Outcome LateCopies::run(HubStar& d, Last last) {
  Outcome out;
  const auto keys_on_c = [&](std::uint32_t type) {
    return static_cast<std::size_t>(std::ranges::count(posted(d.c.m, type), std::string(kKey)));
  };
  const auto fail = [&](std::string why) {
    out.why_not = std::move(why);
    return out;
  };
  if (!d.cross_right(d.a, d.c)) return fail("A's pointer did not cross onto C");
  const std::size_t presses_before = keys_on_c(10), releases_before = keys_on_c(11);

  if (!d.b.p.stop()) {
    d.b.p.send_signal(SIGCONT);
    return fail("B did not stop");
  }
  const auto stopped_at = steady::now();
  // B runs again 5.5 s after it stopped, past the 5 s after which A no
  // longer counts on it and within its links' idle limit, whatever is under
  // way then: on a quiet machine all that follows up to the last step is
  // done by then; on a busy one what B held meets the rest of it.
  bool resumed = false;
  steady::time_point resumed_at;
  Resume resume([&] {
    std::this_thread::sleep_until(stopped_at + 5500ms);
    resumed = d.b.p.send_signal(SIGCONT);
    resumed_at = steady::now();
  });
  // The moves go on while A taps and copies, and C fetches.
  Process moves = d.a.m.start(desk_moves_program(), {"2000", "1000", "2", "0"});
  for (int k = 0; k < kTaps; ++k) {
    d.a.m.sim({"key", "down", kKey});
    d.a.m.sim({"key", "up", kKey});
  }
  const std::string large = lines_of_text(72 * kMiB, 7);
  if (!d.a.m.copy_text(large)) return fail("A's copy did not go through");
  if (!pasted_text(d.c.m, large, steady::now(), kLimit)) return fail("C did not paste A's text through H");
  const auto fed = moves.wait_exit(kLimit);
  if (!fed || !fed->exited || fed->code != 0) return fail("the moves were not fed: " + moves.stderr_text());
  if (!wait_until([&] { return keys_on_c(11) == releases_before + kTaps; }))
    return fail("C did not post the taps through H");

  std::size_t moves_at_hold = 0;
  std::int64_t board = -1;
  const std::string own = "C's own text, copied last";
  if (last == Last::KeyHeld) {
    d.a.m.sim({"key", "down", kKey});
    if (!wait_until([&] { return keys_on_c(10) == presses_before + kTaps + 1; }))
      return fail("C did not post the key A holds");
    moves_at_hold = posted(d.c.m, 5).size();
  } else {
    if (!d.c.m.copy_text(own)) return fail("C's copy did not go through");
    for (Desk* on : {&d.a, &d.h})
      if (!pasted_text(on->m, own, steady::now(), kLimit)) return fail(on->device_id + " did not paste C's text");
    board = change_count(d.c.m);
  }

  const auto steps_done = steady::now();
  resume.join();
  if (!resumed) return fail("B did not run again");
  out.stopped_for = std::chrono::duration_cast<std::chrono::milliseconds>(resumed_at - stopped_at);
  out.ran_again_midway = resumed_at < steps_done;
  if (!wait_until([&] { return d.b.count("[input:stall] this machine did not run for") > 0; }))
    return fail("B did not tell that it had not run");
  out.ready = true;
  if (last == Last::KeyHeld) {
    out.still_held = !wait_until([&] { return keys_on_c(11) != releases_before + kTaps; }, kWatched);
    out.presses = keys_on_c(10) - presses_before;
    out.releases = keys_on_c(11) - releases_before;
    out.moves_after_hold = posted(d.c.m, 5).size() - moves_at_hold;
    d.a.m.sim({"key", "up", kKey});
    wait_until([&] { return keys_on_c(11) > releases_before + out.releases; });
  } else {
    wait_until([&] { return change_count(d.c.m) != board; }, kWatched);
    out.board_changes = change_count(d.c.m) - board;
    // On a machine so busy that B's links outlasted their idle limit, B
    // fetches C's text once they are dialled again, as its remembered-peer
    // pass would (these desks run without discovery).
    if (out.stopped_for > 7s) {
      d.a.dial(d.b);
      d.b.dial(d.c);
      d.b.sees_online(d.c.device_id, 2 * kDeadline);
    }
    for (Desk* on : {&d.a, &d.b, &d.h, &d.c})
      if (pasted_text(on->m, own, steady::now(), 10s)) ++out.desks_on_own;
      else out.not_on_own.push_back(on);
  }
  return out;
}

}  // namespace pondrel::e2e
