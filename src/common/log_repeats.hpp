#pragma once
// Lines that others can make this process write again and again: a flood
// of connections that all end at once, a sender of forged frames. Per kind
// (a call site's format text under its target) the first kRepeatBurst
// lines of a window are written and the rest only counted (and never
// formatted); once the window is over, one line "<the last line written>
// ... N more suppressed" at the kind's level says how many were left out.
// The first line of a kind is never held back, and the next line after a
// window starts a new one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/log.hpp"

namespace pondrel::log {

inline constexpr std::size_t kRepeatBurst = 5;
inline constexpr std::chrono::seconds kRepeatWindow{10};

struct RepeatSummary {
  Level level;
  std::string target;
  std::string text;
  bool operator==(const RepeatSummary&) const = default;
};

class RepeatGate {
 public:
  explicit RepeatGate(const Clock& clock, std::size_t burst = kRepeatBurst,
                      std::chrono::nanoseconds window = kRepeatWindow)
      : clock_(&clock), burst_(burst), window_(window) {}

  // The line, formatted from the kind and args, when one of this kind is
  // written now; nothing when it is counted instead. Summaries of windows
  // that are over, of any kind, are appended to due, to be written first.
  std::optional<std::string> admit(Level level, std::string_view target, std::string_view kind, fmt::format_args args,
                                   std::vector<RepeatSummary>& due);
  // The summaries of every window that is over.
  std::vector<RepeatSummary> take_due();

 private:
  struct Window {
    Level level;
    Clock::Instant start;
    std::size_t written = 0;
    std::uint64_t suppressed = 0;
    std::string last_written{};
  };
  void collect_due(Clock::Instant now, std::vector<RepeatSummary>& due);

  const Clock* clock_;
  std::size_t burst_;
  std::chrono::nanoseconds window_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Window, std::less<>> windows_;
};

// Writes the summaries of the process's repeated lines whose window is over;
// the core calls it on every tick so a flood's count shows even when no
// further line of its kind comes.
void flush_repeats();
// The same for a gate of an owner's own.
void flush_repeats(RepeatGate& gate);

}  // namespace pondrel::log
