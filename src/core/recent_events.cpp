#include "core/recent_events.hpp"

#include <algorithm>

namespace pondrel::core {

void RecentEvents::push(std::string line) {
  if (!lines_.empty() && lines_.back() == line) return;
  lines_.push_back(std::move(line));
  trim();
}

void RecentEvents::trim() {
  while (lines_.size() > kKeep) lines_.pop_front();
}

std::vector<std::string> status_recent_events(const std::vector<std::string>& notices,
                                              const RecentEvents& recent) {
  std::vector<std::string> out;
  auto add = [&](const std::string& line) {
    if (std::find(out.begin(), out.end(), line) == out.end()) out.push_back(line);
  };
  for (const auto& line : notices) add(line);
  for (const auto& line : recent.lines()) add(line);
  if (out.size() > RecentEvents::kKeep) out.resize(RecentEvents::kKeep);
  return out;
}

}  // namespace pondrel::core
