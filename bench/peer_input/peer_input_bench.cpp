// Latency of a pointer move from the event tap on machine A to the event
// posted on machine B over the real peer link on loopback: A's tap callback
// and route thread, A's outbound queue and writer task, the encrypted TCP
// connection, B's connection task with its incoming dispatch, and B's
// injection thread posting on the simulated desk. Each rate runs idle and
// again while a large clipboard text streams from A to B on the same link,
// where the traffic classes must let the pointer overtake the chunks.
//
// Each move is timed from the moment A's tap callback is entered to the
// moment B's post call has returned: the product's own path. How the
// system would deliver the tap to the callback is not part of it (the
// bench calls the callback itself); the desk's park warp in the callback
// and the post on B are, and cost nothing with --desk free.
//
// The floor is a plain TCP ping-pong on loopback with messages of a moved
// pointer's frame size (half the round trip), measured in the same run; the
// ratios to it are the figures, since this machine's speed and load vary.
// Back to back every wake is hot, so the paced floors send one message per
// period of the 125 Hz and 1000 Hz runs instead: one TCP message, and one
// hand-off between two threads, each paying the wake of a sleeping thread
// as every hop of a move does.
// Every tapped move is accounted for: posted on B, or merged into a newer
// move (route thread, writer, injection thread), or dropped at a full
// outbound queue.
//
//   peer_input_bench [--quick] [--workers N] [--desk files|free] [--clip-mib N]
//
// --workers  each core's runtime workers (default: the core's default)
// --desk     files: the simulated desk records every warp and post in its
//            files, as the core runs on it (default); free: those calls
//            cost nothing, so the product's own path is measured alone
// --clip-mib then also times N MiB of clipboard text alone over the link
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clip_stream.hpp"
#include "core/runtime.hpp"
#include "core_pair.hpp"
#include "input_ends.hpp"
#include "kit/floors.hpp"
#include "kit/percentiles.hpp"
#include "peer_link/move_counts.hpp"
#include "platform/sim/input_state.hpp"
#include "support/sim_desk.hpp"
#include "wire/frame.hpp"

namespace {

using namespace pondrel;
using namespace pondrel::bench;

// The wire size of one encrypted frame carrying a pointer move.
std::size_t move_frame_bytes() {
  wire::FrameWriter writer(wire::NoncePrefix{});
  std::vector<std::uint8_t> out;
  const wire::Message m = wire::MouseMove{1000, 540};
  (void)write_encrypted_frame(writer, crypto::Key{}, m, out);
  return out.size();
}

struct RunConfig {
  const char* name;
  int hz;
  int events;
  bool clipboard;
};

struct Counts {
  std::size_t injected = 0, inject_merged = 0;
  std::uint64_t queue_dropped = 0, writer_merged = 0;
  std::size_t settled() const { return injected + inject_merged + queue_dropped + writer_merged; }
};

// The moves A's link let go of, and what B made of the rest.
Counts counts_now(const peer_link::NetState& a, const InjectSide& b) {
  const auto& link = a.qos.moves;
  return {b.injected(), b.inject_merged(), link.dropped_at_queue.load(), link.merged_by_writer.load()};
}

struct RunResult {
  Summary latency;  // every tapped move, until B shows it or a newer one
  Summary posted;   // the moves posted on B themselves
  Summary to_route, across_link, to_post;
  Summary callback;  // the tap callback alone, part of to_route
  double longest_delivery_us = 0;
  int tapped = 0;
  input::RouteThreadStats route;
  Counts delta;
  double clip_mib_s = 0;  // delivered to B's clipboard side while the pointer moved
};

// Polls until nothing has moved for `quiet`, or the deadline passes.
template <class F>
void wait_until_still(F value, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  const auto deadline = steady::now() + limit;
  auto last = value();
  auto since = steady::now();
  while (steady::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto v = value();
    if (v != last) {
      last = v;
      since = steady::now();
    } else if (steady::now() - since >= quiet) {
      return;
    }
  }
}

RunResult run(const RunConfig& cfg, CorePair& pair, InjectSide& b, LatencyProbe& probe, std::size_t clip_bytes) {
  probe.reset(static_cast<std::size_t>(cfg.events));
  TapSide a(pair.a.net, pair.b_addr, probe);
  std::optional<ClipStream> clip;
  if (cfg.clipboard) {
    clip.emplace(pair.a.net, pair.b_addr, clip_bytes);
    // The measurement starts once chunks are arriving, so the queue is busy.
    const auto first = b.clip().chunks();
    const auto deadline = steady::now() + std::chrono::seconds(5);
    while (b.clip().chunks() < first + 8 && steady::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Counts before = counts_now(*pair.a.net, b);
  const auto clip_bytes_before = b.clip().bytes();
  const auto started = steady::now();

  const auto period = std::chrono::microseconds(1'000'000 / cfg.hz);
  auto next = steady::now();
  int x = kSweepLow, dir = 1;
  for (int i = 0; i < cfg.events; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    if (x + dir > kSweepHigh || x + dir < kSweepLow) dir = -dir;
    x += dir;
    a.tap(static_cast<std::size_t>(i), dir, probe);
  }
  const double tapping_s = us_since(started) / 1e6;
  const auto clip_bytes_during = b.clip().bytes() - clip_bytes_before;
  wait_until_still([&] { return counts_now(*pair.a.net, b).settled(); }, std::chrono::milliseconds(300),
                   std::chrono::seconds(10));

  RunResult r;
  r.route = a.stop();
  r.callback = summarise(a.callback_us());
  r.longest_delivery_us = a.longest_delivery_us();
  const Counts after = counts_now(*pair.a.net, b);
  r.delta = {after.injected - before.injected, after.inject_merged - before.inject_merged,
             after.queue_dropped - before.queue_dropped, after.writer_merged - before.writer_merged};
  r.latency = summarise(probe.shown_us());
  r.posted = summarise(probe.posted_us());
  const auto stages = probe.stages();
  r.to_route = summarise(stages.to_route_us);
  r.across_link = summarise(stages.across_link_us);
  r.to_post = summarise(stages.to_post_us);
  r.tapped = cfg.events;
  r.clip_mib_s = static_cast<double>(clip_bytes_during) / (1024.0 * 1024.0) / tapping_s;
  if (clip) {
    const auto queued_before_stop = clip->chunks_queued();
    clip->stop();
    // Let the chunks still queued drain, so the next run starts on an idle link.
    (void)queued_before_stop;
    wait_until_still([&] { return b.clip().chunks(); }, std::chrono::milliseconds(200), std::chrono::seconds(10));
  }
  return r;
}

void print_floor(const char* name, const Summary& s) {
  std::printf("%-34s p50 %9.1f us  p99 %9.1f us  max %9.1f us\n", name, s.p50_us, s.p99_us, s.max_us);
}

void print_run(const RunConfig& cfg, const RunResult& r, const Summary& floor) {
  std::printf("%-34s p50 %9.1f us  p99 %9.1f us  max %9.1f us  x floor p50 %6.1f p99 %6.1f max %6.1f\n", cfg.name,
              r.latency.p50_us, r.latency.p99_us, r.latency.max_us, r.latency.p50_us / floor.p50_us,
              r.latency.p99_us / floor.p99_us, r.latency.max_us / floor.max_us);
  const std::size_t route_merged = r.route.merged_moves;
  const std::size_t routed = r.route.delivered;
  const auto& d = r.delta;
  const long long unaccounted = static_cast<long long>(r.tapped) - static_cast<long long>(route_merged) -
                                static_cast<long long>(d.settled());
  std::printf("%-34s tapped %d (shown %zu)  routed %zu  posted %zu: p50 %.1f us p99 %.1f us  merged: route %zu "
              "writer %llu inject %zu  dropped at queue %llu  unaccounted %lld",
              "", r.tapped, r.latency.n, routed, d.injected, r.posted.p50_us, r.posted.p99_us, route_merged,
              static_cast<unsigned long long>(d.writer_merged), d.inject_merged,
              static_cast<unsigned long long>(d.queue_dropped), unaccounted);
  if (cfg.clipboard) std::printf("  clipboard %.1f MiB/s meanwhile", r.clip_mib_s);
  std::printf("\n%-34s stages of posted moves p50/p99: tap to A's route thread %.1f/%.1f us (tap callback "
              "%.1f/%.1f us), on to B's dispatch %.1f/%.1f us, to the post %.1f/%.1f us; longest delivery by the route "
              "thread %.1f us\n",
              "", r.to_route.p50_us, r.to_route.p99_us, r.callback.p50_us, r.callback.p99_us, r.across_link.p50_us,
              r.across_link.p99_us, r.to_post.p50_us, r.to_post.p99_us, r.longest_delivery_us);
}

// On a tmpfs where there is one: the desk's files then cost what the
// stand-in itself costs, not the disk's.
std::filesystem::path desk_parent() {
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int workers = static_cast<int>(core::kDefaultWorkerThreads);
  bool desk_free = false;
  int clip_mib = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--workers" && i + 1 < argc) {
      workers = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--desk" && i + 1 < argc) {
      desk_free = std::string(argv[++i]) == "free";
    } else if (a == "--clip-mib" && i + 1 < argc) {
      clip_mib = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: peer_input_bench [--quick] [--workers N] [--desk files|free] [--clip-mib N]\n");
      return 2;
    }
  }
  const auto t0 = steady::now();
  const pondrel::testing::SimDesk desk(desk_parent());

  const std::size_t frame_bytes = move_frame_bytes();
  const int floor_samples = quick ? 500 : 5000;
  const Summary floor = tcp_ping_pong(frame_bytes, std::max(50, floor_samples / 10), floor_samples);
  std::printf("desk folder %s, pointer move frame %zu bytes on the wire, %d workers per core, desk %s\n",
              desk.dir().c_str(), frame_bytes, workers, desk_free ? "calls free" : "files");
  print_floor("floor: plain TCP ping-pong (half)", floor);
  print_floor("desk: one warp + one post", desk_cost(quick ? 50 : 300));
  {
    // A post moves the pointer and the park warp brings it back, so both
    // rewrite the cursor file, as they do in the runs below, where A and B
    // share this desk; on a desk of its own A's park warp leaves the file.
    const auto paced = desk_cost_paced(std::chrono::microseconds(8000), quick ? 100 : 500);
    std::printf("desk paced  125 Hz: the warp p50 %7.1f us  p99 %7.1f us, the post p50 %7.1f us  p99 %7.1f us\n",
                paced.warp.p50_us, paced.warp.p99_us, paced.post.p50_us, paced.post.p99_us);
  }
  // What one hop costs at the runs' own spacing, where every wake is cold:
  // the product's path is a few such hops.
  for (const int hz : {125, 1000}) {
    const auto period = std::chrono::microseconds(1'000'000 / hz);
    const int n = (quick ? 1 : 5) * (hz == 125 ? 100 : 300);
    const struct {
      const char* what;
      PacedFloor floor;
    } paced[] = {{"TCP one way", tcp_paced(frame_bytes, period, n)},
                 {"thread hand-off, condition variable", handoff_paced(Handoff::CondVar, period, n)},
                 {"thread hand-off, eventfd", handoff_paced(Handoff::EventFd, period, n)}};
    for (const auto& p : paced)
      std::printf("floor paced %4d Hz: %-36s p50 %7.1f us  p99 %7.1f us  max %7.1f us  (sender's call p50 %.1f "
                  "p99 %.1f us)\n",
                  hz, p.what, p.floor.one_way.p50_us, p.floor.one_way.p99_us, p.floor.one_way.max_us,
                  p.floor.send_call.p50_us, p.floor.send_call.p99_us);
  }
  platform::sim::set_input_posting_free(desk_free);

  int status = 0;
  {
    CorePair pair(workers);
    LatencyProbe probe;
    InjectSide b(pair.b, probe);
    if (!connect_pair(pair)) {
      std::fprintf(stderr, "the peer link did not come up\n");
      status = 1;
    } else {
      const std::size_t clip_bytes = quick ? (1u << 20) : (8u << 20);
      const RunConfig runs[] = {
          {"125 Hz, idle link", 125, quick ? 60 : 500, false},
          {"1000 Hz, idle link", 1000, quick ? 200 : 3000, false},
          {"125 Hz, clipboard streaming", 125, quick ? 60 : 500, true},
          {"1000 Hz, clipboard streaming", 1000, quick ? 200 : 3000, true},
      };
      for (const auto& cfg : runs) {
        const RunResult r = run(cfg, pair, b, probe, clip_bytes);
        print_run(cfg, r, floor);
        if (r.latency.n == 0) status = 1;
      }
      if (clip_mib > 0) {
        const std::uint64_t want = static_cast<std::uint64_t>(clip_mib) << 20;
        const auto first = b.clip().bytes();
        const auto started = steady::now();
        ClipStream clip(pair.a.net, pair.b_addr, want);
        while (b.clip().bytes() - first < want && steady::now() - started < std::chrono::seconds(120))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double s = us_since(started) / 1e6;
        clip.stop();
        std::printf("%-34s %d MiB in %.2f s (%.1f MiB/s)\n", "clipboard text alone", clip_mib, s, clip_mib / s);
      }
    }
  }
  std::printf("total %.1f s\n", us_since(t0) / 1e6);
  return status;
}
