#pragma once
// The warps' echoes: where and when this core warped the local cursor, so
// routing neither takes the move the system reports for a warp for the
// user's, nor a move the user made before a warp for a place after it.
// Shared between the tap thread and the threads that warp.
//
// Every event this core posts carries its mark and is known as its own
// whenever its echo comes (CapturedEvent::posted_here); a warp posts no
// event, and the move the system reports for it carries no mark. So a
// warp's echo is told by when it was made and where: a move made after the
// warp began, within 1.0 of its point, at most a window after it returned.
// Events are judged by when the system made them, not when the tap reads
// them: a busy machine reads them late, a warp's echo after its window and
// the user's moves after the warps this core made meanwhile.
//
// Most warps place the pointer (a return home, a parking warp, a press's
// pre-sync): the system's place for a move made before such a warp took
// effect is overwritten, and so is the motion it made. A warp that puts
// such motion back moves the pointer by a shift from where it was read to
// stand; it overwrites only what came between that reading and the warp.
// A warp took effect before a move was made when its echo came first (the
// tap reads events in the order they were made) or it returned first.
//
// What a caller may rely on: each warp's echo is taken once; a warp whose
// window closed before a move was made expects nothing more (the tap reads
// events in the order they were made); at most kPointerEchoCap warps are
// remembered. Safe from any thread.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.hpp"
#include "common/stall_watch.hpp"
#include "input/point.hpp"

namespace pondrel::input {

// An echo runs out a window after its warp returned, but not while this
// machine did not run: the system may make the echo of a warp made just
// before a stall only as the machine runs again. So an echo whose window
// ran out in a stall (the core's stall watch, when one is handed in) is
// expected for a window from the stall's end.
class EchoCells {
 public:
  static constexpr std::chrono::milliseconds kPointerEchoWindow{80};
  static constexpr std::size_t kPointerEchoCap = 1024;

  explicit EchoCells(const Clock& clock = system_clock(), std::shared_ptr<StallWatch> stall = nullptr)
      : clock_(&clock), stall_(std::move(stall)) {}

  // One warp of the local cursor to (x, y), desktop coordinates: made just
  // before the warp is asked for and ended as it returned. The system may
  // report its echo before it returns, so while it is under way its echo's
  // window stays open, however long it takes.
  class Warp {
   public:
    // A warp that places the pointer at (x, y).
    Warp(EchoCells& cells, double x, double y);
    // A warp to `to` that moves the pointer by `shift` from where it was
    // read to stand at `read_at`, just before this is made.
    Warp(EchoCells& cells, Point to, Point shift, Clock::Instant read_at);
    ~Warp();
    Warp(const Warp&) = delete;
    Warp& operator=(const Warp&) = delete;
    // The warp moved nothing: no echo comes, and moves are not judged by it.
    void failed();

   private:
    EchoCells& cells_;
    std::uint64_t id_;
  };

  // The filter before routing, for a move without this core's mark made at
  // `made`: true when it is a warp's echo and must pass untouched. Takes
  // that warp's echo.
  bool is_pointer_echo(double x, double y, Clock::Instant made);
  // For a move the system did not stamp: made as it is read.
  bool is_pointer_echo(double x, double y) { return is_pointer_echo(x, y, clock_->now()); }

  // What this core's warps did to a move made at `made`, which the system
  // placed from where the pointer stood then.
  struct Placement {
    // A warp that had not taken effect when the move was made overwrote its
    // place and its motion: only the motion counts, and it is lost from the
    // pointer. For a warp that placed the pointer, its point, from which
    // the first move it overwrote goes on.
    struct Overtaken {
      std::uint64_t warp = 0;
      std::optional<Point> placed_at;
      friend bool operator==(const Overtaken&, const Overtaken&) = default;
    };
    std::optional<Overtaken> overtaken;
    // Made before the pointer was read for shifting warps that had not
    // taken effect then: the pointer stands that much further on.
    Point short_by;
    friend bool operator==(const Placement&, const Placement&) = default;
  };
  Placement placement(Clock::Instant made);

  // The warps whose echo is still expected.
  std::size_t pointer_echo_count();

  const Clock& clock() const { return *clock_; }

 private:
  struct Noted {
    std::uint64_t id = 0;
    Point at;
    // For a warp that shifts the pointer, the shift; `began` is then when
    // the pointer was read.
    std::optional<Point> shift;
    Clock::Instant began;
    // When it returned, and until when its echo is taken: none while the
    // warp is under way.
    std::optional<Clock::Instant> ended;
    std::optional<Clock::Instant> until;
    bool echo_expected = true;
  };

  std::uint64_t begin_warp(Point at, std::optional<Point> shift, Clock::Instant began);
  void end_warp(std::uint64_t id, bool moved);
  // Whether a move made at `made` may still be the warp's echo; a window
  // that ran out in a stall is moved a window past the stall's end.
  bool open_at(Noted& w, Clock::Instant made);
  // Drops the oldest warps while their echo was taken or can no longer
  // come for a move made at `made`: they took effect before it. Under mu_.
  void forget_before(Clock::Instant made);

  const Clock* clock_;
  std::shared_ptr<StallWatch> stall_;
  std::mutex mu_;
  std::uint64_t next_id_ = 1;
  std::deque<Noted> warps_;  // oldest first
};

}  // namespace pondrel::input
