#include "peer_link/forgotten_runs.hpp"

#include <algorithm>
#include <limits>

namespace pondrel::peer_link {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t below(std::uint64_t v) { return v < kRunGap ? 0 : v - kRunGap; }
std::uint64_t above(std::uint64_t v) { return v > kMax - kRunGap ? kMax : v + kRunGap; }

}  // namespace

void ForgottenRuns::extend(Origin& o, std::uint64_t seq) {
  Run grown{seq, seq, ++tick_};
  // Every run the number lies near joins it: one between two runs joins both.
  std::erase_if(o.runs, [&](const Run& r) {
    if (seq < below(r.lo) || seq > above(r.hi)) return false;
    grown.lo = std::min(grown.lo, r.lo);
    grown.hi = std::max(grown.hi, r.hi);
    return true;
  });
  if (o.runs.size() >= kMaxRunsPerOrigin)
    o.runs.erase(std::ranges::min_element(o.runs, {}, &Run::extended));
  o.runs.push_back(grown);
}

void ForgottenRuns::forget(const std::string& origin, std::uint64_t seq) {
  auto it = by_origin_.find(origin);
  if (it == by_origin_.end()) {
    if (by_origin_.size() >= kMaxForgottenOrigins) {
      by_origin_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(origin);
    it = by_origin_.emplace(origin, Origin{{}, std::prev(order_.end())}).first;
  } else {
    order_.splice(order_.end(), order_, it->second.in_order);
  }
  extend(it->second, seq);
}

bool ForgottenRuns::covers(const std::string& origin, std::uint64_t seq) const {
  auto it = by_origin_.find(origin);
  if (it == by_origin_.end()) return false;
  return std::ranges::any_of(it->second.runs, [&](const Run& r) { return seq >= r.lo && seq <= r.hi; });
}

std::size_t ForgottenRuns::runs_of(const std::string& origin) const {
  auto it = by_origin_.find(origin);
  return it == by_origin_.end() ? 0 : it->second.runs.size();
}

}  // namespace pondrel::peer_link
