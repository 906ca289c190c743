#pragma once
// Lines that others can make this process write again and again: a flood
// of connections that all end at once, a sender of forged frames. Per kind
// (a call site's format text under its target) the first kRepeatBurst
// lines of a window are written and the rest only counted (and never
// formatted); once the window is over, one line "<the last line written>
// ... N more suppressed" at the kind's level says how many were left out.
// The first line of a kind is never held back, and the next line after a
// window starts a new one.
//
// Lines that ordinary work writes a few of per peer (a layout received or
// sent when machines meet) are counted per kind and peer instead: each peer
// has a window of its own of kPeerRepeatBurst lines, so one peer's flood
// hides nothing of another's and three machines meeting keep every line.
// At most kMaxRepeatPeers peers of all kinds have a window at a time; the
// lines of any further peer share one more window per kind, under the peer
// key "*".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/log.hpp"

namespace pondrel::log {

inline constexpr std::size_t kRepeatBurst = 5;
inline constexpr std::chrono::seconds kRepeatWindow{10};
inline constexpr std::size_t kPeerRepeatBurst = 20;
inline constexpr std::size_t kMaxRepeatPeers = 256;

struct RepeatSummary {
  Level level;
  std::string target;
  std::string text;
  bool operator==(const RepeatSummary&) const = default;
};

class RepeatGate {
 public:
  explicit RepeatGate(const Clock& clock, std::size_t burst = kRepeatBurst,
                      std::chrono::nanoseconds window = kRepeatWindow, std::size_t peer_burst = kPeerRepeatBurst,
                      std::size_t max_peers = kMaxRepeatPeers)
      : clock_(&clock), burst_(burst), window_(window), peer_burst_(peer_burst), max_peers_(max_peers) {}

  // The line, formatted from the kind and args, when one of this kind (and
  // of this peer, when one is named) is written now; nothing when it is
  // counted instead. Summaries of windows that are over, of any kind, are
  // appended to due, to be written first.
  std::optional<std::string> admit(Level level, std::string_view target, std::string_view kind, fmt::format_args args,
                                   std::vector<RepeatSummary>& due) {
    return admit(level, target, kind, {}, args, due);
  }
  std::optional<std::string> admit(Level level, std::string_view target, std::string_view kind, std::string_view peer,
                                   fmt::format_args args, std::vector<RepeatSummary>& due);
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

  // (target, kind, peer); the peer is empty for a kind counted as a whole.
  using Key = std::tuple<std::string, std::string, std::string>;

  const Clock* clock_;
  std::size_t burst_;
  std::chrono::nanoseconds window_;
  std::size_t peer_burst_;
  std::size_t max_peers_;
  std::mutex mutex_;
  std::map<Key, Window, std::less<>> windows_;
  std::size_t peer_windows_ = 0;  // those of windows_ with a peer
};

// Writes the summaries of the process's repeated lines whose window is over;
// the core calls it on every tick so a flood's count shows even when no
// further line of its kind comes.
void flush_repeats();
// The same for a gate of an owner's own.
void flush_repeats(RepeatGate& gate);

}  // namespace pondrel::log
