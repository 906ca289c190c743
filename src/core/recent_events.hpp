#pragma once
// The core's short history of lines worth showing in the GUI (listener and
// connection problems, an unavailable screenshot target).
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace pondrel::core {

class RecentEvents {
 public:
  static constexpr std::size_t kKeep = 10;

  // Appended unless it equals the last line; the oldest go beyond kKeep.
  void push(std::string line);
  // Back to the kKeep newest lines.
  void trim();
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

// The status's event list: the permission notices, then the recent lines
// oldest first, each line once, at most RecentEvents::kKeep lines.
std::vector<std::string> status_recent_events(const std::vector<std::string>& notices,
                                              const RecentEvents& recent);

}  // namespace pondrel::core
