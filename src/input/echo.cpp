#include "input/echo.hpp"

#include <algorithm>
#include <cmath>

namespace pondrel::input {

EchoCells::Warp::Warp(EchoCells& cells, double x, double y)
    : cells_(cells), id_(cells.begin_warp(Point{x, y}, std::nullopt, cells.clock_->now())) {}

EchoCells::Warp::Warp(EchoCells& cells, Point to, Point shift, Clock::Instant read_at)
    : cells_(cells), id_(cells.begin_warp(to, shift, read_at)) {}

EchoCells::Warp::~Warp() { cells_.end_warp(id_, true); }

void EchoCells::Warp::failed() { cells_.end_warp(id_, false); }

std::uint64_t EchoCells::begin_warp(Point at, std::optional<Point> shift, Clock::Instant began) {
  std::lock_guard lock(mu_);
  if (warps_.size() >= kPointerEchoCap) warps_.pop_front();
  const std::uint64_t id = next_id_++;
  warps_.push_back(Noted{id, at, shift, began, std::nullopt, std::nullopt, true});
  return id;
}

void EchoCells::end_warp(std::uint64_t id, bool moved) {
  const auto now = clock_->now();
  std::lock_guard lock(mu_);
  // The warp ending is nearly always the newest.
  auto it = std::find_if(warps_.rbegin(), warps_.rend(), [&](const Noted& w) { return w.id == id; });
  if (it == warps_.rend()) return;
  if (!moved) {
    warps_.erase(std::next(it).base());
    return;
  }
  // Ended once: a failure already took it out.
  if (!it->ended) {
    it->ended = now;
    it->until = now + kPointerEchoWindow;
  }
}

bool EchoCells::open_at(Noted& w, Clock::Instant made) {
  if (!w.until || made <= *w.until) return true;
  if (stall_ != nullptr) {
    if (auto end = stall_->end_of_stall_over(*w.until)) {
      w.until = *end + kPointerEchoWindow;
      return made <= *w.until;
    }
  }
  return false;
}

void EchoCells::forget_before(Clock::Instant made) {
  // Later moves are made later still: a warp whose window closed before
  // this one was made has no echo to come, and one whose echo came took
  // effect before it. The oldest go first.
  while (!warps_.empty()) {
    Noted& oldest = warps_.front();
    if (oldest.echo_expected && open_at(oldest, made)) break;
    warps_.pop_front();
  }
}

bool EchoCells::is_pointer_echo(double x, double y, Clock::Instant made) {
  std::lock_guard lock(mu_);
  forget_before(made);
  // Oldest first: of several warps to one point, the echo is the one whose
  // window closes first.
  for (Noted& w : warps_) {
    if (!w.echo_expected || made < w.began) continue;
    if (std::abs(x - w.at.x) > 1.0 || std::abs(y - w.at.y) > 1.0 || !open_at(w, made)) continue;
    w.echo_expected = false;
    return true;
  }
  return false;
}

EchoCells::Placement EchoCells::placement(Clock::Instant made) {
  std::lock_guard lock(mu_);
  forget_before(made);
  Placement p;
  // From the newest: one that took effect before the move leaves it, and
  // every older one, alone; one that placed the pointer afterwards
  // overwrote it, and what came before does not matter.
  for (auto it = warps_.rbegin(); it != warps_.rend(); ++it) {
    const Noted& w = *it;
    if (!w.echo_expected || (w.ended && made >= *w.ended)) break;
    if (w.shift && made < w.began) {
      p.short_by.x += w.shift->x;
      p.short_by.y += w.shift->y;
      continue;
    }
    p.overtaken = Placement::Overtaken{w.id, w.shift ? std::nullopt : std::optional<Point>(w.at)};
    break;
  }
  return p;
}

std::size_t EchoCells::pointer_echo_count() {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(warps_.begin(), warps_.end(), [](const Noted& w) { return w.echo_expected; }));
}

}  // namespace pondrel::input
