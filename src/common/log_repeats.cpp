#include "common/log_repeats.hpp"

#include <fmt/format.h>

namespace pondrel::log {

namespace {
constexpr std::string_view kOtherPeers = "*";
}  // namespace

std::optional<std::string> RepeatGate::admit(Level level, std::string_view target, std::string_view kind,
                                             std::string_view peer, fmt::format_args args,
                                             std::vector<RepeatSummary>& due) {
  std::lock_guard lock(mutex_);
  const auto now = clock_->now();
  collect_due(now, due);
  Key key{std::string(target), std::string(kind), std::string(peer)};
  auto it = windows_.find(key);
  if (it == windows_.end() && !peer.empty() && peer_windows_ >= max_peers_) {
    std::get<2>(key) = kOtherPeers;
    it = windows_.find(key);
  }
  if (it == windows_.end()) {
    it = windows_.emplace(std::move(key), Window{level, now}).first;
    if (!peer.empty()) ++peer_windows_;
  }
  Window& w = it->second;
  if (w.written < (peer.empty() ? burst_ : peer_burst_)) {
    ++w.written;
    w.last_written = fmt::vformat(fmt::string_view(kind.data(), kind.size()), args);
    return w.last_written;
  }
  ++w.suppressed;
  return std::nullopt;
}

std::vector<RepeatSummary> RepeatGate::take_due() {
  std::lock_guard lock(mutex_);
  std::vector<RepeatSummary> due;
  collect_due(clock_->now(), due);
  return due;
}

void RepeatGate::collect_due(Clock::Instant now, std::vector<RepeatSummary>& due) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    const Window& w = it->second;
    if (now - w.start < window_) {
      ++it;
      continue;
    }
    if (w.suppressed > 0)
      due.push_back({w.level, std::get<0>(it->first),
                     fmt::format("{} ... {} more suppressed", w.last_written, w.suppressed)});
    if (!std::get<2>(it->first).empty()) --peer_windows_;
    it = windows_.erase(it);
  }
}

}  // namespace pondrel::log
