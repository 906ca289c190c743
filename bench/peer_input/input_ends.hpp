#pragma once
// The two ends of the input path around the peer link. On A: the event-tap
// callback with B's screen active, capture_route_channel and the outbound
// route thread delivering through the core's own peer-link delivery. On B:
// the core's incoming dispatch plugged into B's connections, the injection
// thread posting on the simulated desk, and the clipboard stand-in behind
// the dispatch's clipboard lane.
// A probe keyed by where each move lands on B pairs tap and post times.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "clip_stream.hpp"
#include "common/cancel_signal.hpp"
#include "core_pair.hpp"
#include "input/route_thread.hpp"
#include "mac/input/event_tap_capture.hpp"

namespace pondrel::bench {

using steady = std::chrono::steady_clock;

// Pairs tap and post times. A move that is merged away is shown on B by a
// newer one, so every tapped move counts as arrived when B posts it or any
// later move: that is what the user sees. The moves actually posted are
// also timed on their own.
class LatencyProbe {
 public:
  static constexpr std::size_t kSlots = 4096;
  LatencyProbe() : slots_(kSlots) {}
  // Before a run of at most `moves` taps.
  void reset(std::size_t moves);
  // The seq-th tap of the run (0, 1, ...), landing at x on B.
  void tapped(std::size_t seq, int x, steady::time_point at);
  // On B's injection thread, after a move to x was posted.
  void posted(double x, steady::time_point now);
  // Tap to the post of the move or a newer one, for every tapped move shown.
  std::vector<double> shown_us() const;
  // Tap to post, for the moves posted themselves.
  std::vector<double> posted_us() const;

  // Where the time of the posted moves goes: tap to A's route thread taking
  // the move (tap callback, capture_route_channel; or the tap delivering it
  // itself while the route thread is idle), from there to B's dispatch
  // handing it on (A's outbound queue, writer, encryption, TCP, B's
  // connection task), and from there to the post (injection thread, desk;
  // or the dispatch posting it itself while that thread is idle).
  enum class Stage { RoutedOnA, DispatchedOnB };
  void reached(Stage stage, double x, steady::time_point at);
  struct StageTimes {
    std::vector<double> to_route_us, across_link_us, to_post_us;
  };
  StageTimes stages() const;

 private:
  std::vector<std::atomic<std::int64_t>> slots_;  // seq + 1 of the move last tapped to x
  std::vector<std::int64_t> tap_ns_;
  mutable std::mutex mu_;
  std::size_t next_unshown_ = 0;
  std::vector<double> shown_;
  std::vector<double> posted_;
  std::vector<std::atomic<std::int64_t>> routed_ns_, dispatched_ns_;
  StageTimes stages_;
};

// B's screen starts at this x in A's layout; moves sweep B's x between
// these bounds so every position in flight is a distinct probe slot.
inline constexpr int kRemoteOriginX = 1920;
inline constexpr int kSweepLow = 100;
inline constexpr int kSweepHigh = 1800;

class TapSide {
 public:
  TapSide(std::shared_ptr<peer_link::NetState> a, const SocketAddr& b_addr, LatencyProbe& probe);
  ~TapSide();
  // Taps one pointer move of dx points on A; notes in the probe when the
  // tap happened for the x where the move will land on B.
  void tap(std::size_t seq, int dx, LatencyProbe& probe);
  // Ends the route thread; gives its figures.
  input::RouteThreadStats stop();
  // How long each tap callback took: the routing step and the park warp on
  // the desk, which comes before the move is handed to the route thread.
  const std::vector<double>& callback_us() const { return callback_us_; }
  // The longest one delivery by the route thread took; read after stop().
  double longest_delivery_us() const { return longest_delivery_us_; }

 private:
  std::shared_ptr<input::CaptureContext> capture_;
  mac::input::TapContext tap_;
  std::optional<input::InputRouter> router_;
  CancelSignal stop_;
  std::thread thread_;
  bool stopped_ = false;
  std::vector<double> callback_us_;
  double longest_delivery_us_ = 0;
};

class InjectSide {
 public:
  InjectSide(CoreStack& b, LatencyProbe& probe);
  ~InjectSide();
  std::size_t injected() const { return injected_.load(); }
  std::size_t inject_merged() const { return inject_merged_.load(); }
  const ClipDrain& clip() const { return *clip_; }

 private:
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<std::size_t> injected_{0};
  std::atomic<std::size_t> inject_merged_{0};
  std::optional<ClipDrain> clip_;
  std::thread thread_;
};

}  // namespace pondrel::bench
