#pragma once
// One process-wide logger: a line per record on standard error,
//   [2026-01-02T03:04:05Z INFO  pondrel::net] message
// filtered by PONDREL_LOG ("warn" by default; e.g. "info,pondrel::net=debug").
// Each module holds a Logger for its target, the module path.
#include <spdlog/logger.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pondrel::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

class RepeatGate;  // log_repeats.hpp

// The filter: a default level and per-target levels; a target matches a
// directive when it equals it or lies below it ("pondrel::net" covers
// "pondrel::net::bulk"); the longest match wins.
struct Filter {
  Level default_level = Level::Warn;
  std::vector<std::pair<std::string, Level>> directives;
  static Filter parse(std::string_view text);
  Level level_for(std::string_view target) const;
};

// Colouring of the level names on standard error, from PONDREL_LOG_STYLE:
// "always", "never", or "auto" (a terminal gets colour); any other value,
// in any other spelling, means auto.
enum class Style { Auto, Always, Never };
Style parse_style(std::string_view value);

// Reads PONDREL_LOG and PONDREL_LOG_STYLE and (re)applies them. Idempotent.
void init();
// Replaces the filter (tests, and programs that take it from elsewhere).
void set_filter(const Filter& filter);
// Routes every logger to another sink (tests capture lines with it).
void set_sink(std::shared_ptr<spdlog::sinks::sink> sink);

std::shared_ptr<spdlog::logger> logger_for(std::string_view target);

// The formatted line for one record, without the trailing newline; exposed so
// tests can check the exact form. Control characters in the message are
// escaped (printable.hpp), its own line breaks become continuation lines.
std::string format_line(std::int64_t unix_seconds, Level level, std::string_view target,
                        std::string_view message, bool color = false);

class Logger {
 public:
  explicit Logger(std::string_view target) : target_(target) {}
  bool enabled(Level level) const;
  template <class... A>
  void error(fmt::format_string<A...> f, A&&... a) const { emit(Level::Error, f, std::forward<A>(a)...); }
  template <class... A>
  void warn(fmt::format_string<A...> f, A&&... a) const { emit(Level::Warn, f, std::forward<A>(a)...); }
  template <class... A>
  void info(fmt::format_string<A...> f, A&&... a) const { emit(Level::Info, f, std::forward<A>(a)...); }
  template <class... A>
  void debug(fmt::format_string<A...> f, A&&... a) const { emit(Level::Debug, f, std::forward<A>(a)...); }
  template <class... A>
  void trace(fmt::format_string<A...> f, A&&... a) const { emit(Level::Trace, f, std::forward<A>(a)...); }
  // For lines that others can make us repeat at will (log_repeats.hpp): the
  // first few of their kind in a window are written, the rest counted.
  template <class... A>
  void error_limited(fmt::format_string<A...> f, A&&... a) const { emit_limited(Level::Error, f, std::forward<A>(a)...); }
  template <class... A>
  void warn_limited(fmt::format_string<A...> f, A&&... a) const { emit_limited(Level::Warn, f, std::forward<A>(a)...); }
  template <class... A>
  void info_limited(fmt::format_string<A...> f, A&&... a) const { emit_limited(Level::Info, f, std::forward<A>(a)...); }
  template <class... A>
  void debug_limited(fmt::format_string<A...> f, A&&... a) const { emit_limited(Level::Debug, f, std::forward<A>(a)...); }
  // The same, counted by a gate of the caller's own rather than the
  // process's: the lines of one table, say, whose floods are its own and
  // whose count starts afresh with each table.
  template <class... A>
  void warn_limited(RepeatGate& gate, fmt::format_string<A...> f, A&&... a) const {
    emit_gated(&gate, Level::Warn, {}, f, std::forward<A>(a)...);
  }
  // For lines ordinary work writes a few of per peer and one peer can make
  // us repeat at will: counted per kind and peer (its address or device id),
  // so one peer's flood hides no other peer's lines.
  template <class... A>
  void warn_limited_for(std::string_view peer, fmt::format_string<A...> f, A&&... a) const {
    emit_gated(nullptr, Level::Warn, peer, f, std::forward<A>(a)...);
  }
  const std::string& target() const { return target_; }

 private:
  spdlog::logger& get() const;
  template <class... A>
  void emit(Level level, fmt::format_string<A...> f, A&&... a) const {
    if (!enabled(level)) return;
    write(level, fmt::format(f, std::forward<A>(a)...));
  }
  template <class... A>
  void emit_limited(Level level, fmt::format_string<A...> f, A&&... a) const {
    emit_gated(nullptr, level, {}, f, std::forward<A>(a)...);
  }
  template <class... A>
  void emit_gated(RepeatGate* gate, Level level, std::string_view peer, fmt::format_string<A...> f, A&&... a) const {
    if (!enabled(level)) return;
    const fmt::string_view kind = f;
    if (auto line = admit_repeat(gate, level, std::string_view(kind.data(), kind.size()), peer,
                                 fmt::make_format_args(a...)))
      write(level, *line);
  }
  // Writes the summaries that are due, then gives the line when it goes out;
  // the process's gate without one of the caller's.
  std::optional<std::string> admit_repeat(RepeatGate* gate, Level level, std::string_view kind, std::string_view peer,
                                          fmt::format_args args) const;
  void write(Level level, const std::string& message) const;

  std::string target_;
  mutable std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace pondrel::log
