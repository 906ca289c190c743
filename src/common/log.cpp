#include "common/log.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/clock.hpp"
#include "common/log_repeats.hpp"
#include "common/printable.hpp"
#include "common/text.hpp"

namespace pondrel::log {

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
  }
  return spdlog::level::warn;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    default: return Level::Off;
  }
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
  }
  return "";
}

// ANSI colour codes of the level names.
int level_color(Level level) {
  switch (level) {
    case Level::Trace: return 35;
    case Level::Debug: return 34;
    case Level::Info: return 32;
    case Level::Warn: return 33;
    case Level::Error: return 31;
    case Level::Off: return 0;
  }
  return 0;
}

std::optional<Level> parse_level(std::string_view s) {
  const std::string lower = ascii_lowercase(s);
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn" || lower == "warning") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") return Level::Off;
  return std::nullopt;
}

// Our line format, written as an spdlog formatter so spdlog's sinks and
// thread safety carry it.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool color = false) : color_(color) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(msg.time.time_since_epoch()).count();
    std::string line = format_line(secs, from_spdlog(msg.level),
                                   std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                   std::string_view(msg.payload.data(), msg.payload.size()), color_);
    line += '\n';
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(color_); }

 private:
  bool color_;
};

// Colour only where a person reads the lines: the LaunchAgent sends
// standard error to a file, which stays plain under "auto".
bool stderr_wants_color() {
  const char* env = std::getenv("PONDREL_LOG_STYLE");
  switch (parse_style(env ? env : "")) {
    case Style::Always: return true;
    case Style::Never: return false;
    case Style::Auto: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

// The one sink every logger holds for good. Where its lines go can change
// while other threads log (a test capturing lines, say): each record takes
// its own reference to the target of the moment, so a target that is
// replaced lives until the records already in it are through, and no
// logger's own list of sinks is ever touched while it is in use.
class SwitchSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    if (auto target = target_.load()) target->log(msg);
  }
  void flush() override {
    if (auto target = target_.load()) target->flush();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
  void set_target(std::shared_ptr<spdlog::sinks::sink> target) { target_.store(std::move(target)); }
  std::shared_ptr<spdlog::sinks::sink> target() const { return target_.load(); }

 private:
  std::atomic<std::shared_ptr<spdlog::sinks::sink>> target_;
};

struct Registry {
  std::mutex mu;
  bool initialised = false;
  Filter filter;
  const std::shared_ptr<SwitchSink> sink = std::make_shared<SwitchSink>();
  bool default_sink = false;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;

  std::shared_ptr<spdlog::sinks::sink> make_default_sink() {
    auto s = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    default_sink = true;
    return s;
  }

  void ensure_init_locked() {
    if (initialised) return;
    initialised = true;
    const char* env = std::getenv("PONDREL_LOG");
    filter = Filter::parse(env ? env : "");
    if (!sink->target()) sink->set_target(make_default_sink());
    if (default_sink) sink->target()->set_formatter(std::make_unique<LineFormatter>(stderr_wants_color()));
  }
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: threads may log during exit
  return *r;
}

}  // namespace

Filter Filter::parse(std::string_view text) {
  Filter f;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view part = trim_ascii_space(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        f.default_level = *level;
      } else {
        // A bare module name turns everything on for it.
        f.directives.emplace_back(std::string(part), Level::Trace);
      }
      continue;
    }
    auto level = parse_level(trim_ascii_space(part.substr(eq + 1)));
    if (!level) continue;
    f.directives.emplace_back(std::string(trim_ascii_space(part.substr(0, eq))), *level);
  }
  return f;
}

Level Filter::level_for(std::string_view target) const {
  Level best = default_level;
  std::size_t best_len = 0;
  bool found = false;
  for (const auto& [name, level] : directives) {
    bool matches = target == name ||
                   (target.size() > name.size() && target.substr(0, name.size()) == name &&
                    target.substr(name.size(), 2) == "::");
    if (matches && (!found || name.size() >= best_len)) {
      best = level;
      best_len = name.size();
      found = true;
    }
  }
  return best;
}

Style parse_style(std::string_view value) {
  if (value == "always") return Style::Always;
  if (value == "never") return Style::Never;
  return Style::Auto;
}

std::string format_line(std::int64_t unix_seconds, Level level, std::string_view target,
                        std::string_view message, bool color) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string out = color ? fmt::format("[{} \x1b[{}m{:<5}\x1b[0m {}] ", stamp, level_color(level),
                                        level_name(level), target)
                          : fmt::format("[{} {:<5} {}] ", stamp, level_name(level), target);
  const std::string safe = printable_keeping_newlines(message);
  out.reserve(out.size() + safe.size());
  for (char c : safe) {
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

void init() {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.initialised = false;
  r.ensure_init_locked();
  for (auto& [name, logger] : r.loggers) logger->set_level(to_spdlog(r.filter.level_for(name)));
}

void set_filter(const Filter& filter) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.ensure_init_locked();
  r.filter = filter;
  for (auto& [name, logger] : r.loggers) logger->set_level(to_spdlog(r.filter.level_for(name)));
}

void set_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.ensure_init_locked();
  sink->set_formatter(std::make_unique<LineFormatter>());
  r.sink->set_target(std::move(sink));
  r.default_sink = false;
}

std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mu);
  r.ensure_init_locked();
  auto key = std::string(target);
  if (auto it = r.loggers.find(key); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(key, r.sink);
  logger->set_level(to_spdlog(r.filter.level_for(key)));
  logger->flush_on(spdlog::level::trace);
  r.loggers.emplace(key, logger);
  return logger;
}

spdlog::logger& Logger::get() const {
  // Loggers live for the whole process once made; racing first calls both
  // store the same pointer.
  auto p = std::atomic_load(&logger_);
  if (!p) {
    p = logger_for(target_);
    std::atomic_store(&logger_, p);
  }
  return *p;
}

bool Logger::enabled(Level level) const { return get().should_log(to_spdlog(level)); }

void Logger::write(Level level, const std::string& message) const {
  get().log(to_spdlog(level), "{}", message);
}

namespace {

RepeatGate& process_repeats() {
  static RepeatGate* gate = new RepeatGate(system_clock());  // never destroyed: threads may log during exit
  return *gate;
}

void write_summaries(const std::vector<RepeatSummary>& due) {
  for (const auto& s : due) logger_for(s.target)->log(to_spdlog(s.level), "{}", s.text);
}

}  // namespace

std::optional<std::string> Logger::admit_repeat(RepeatGate* gate, Level level, std::string_view kind,
                                                std::string_view peer, fmt::format_args args) const {
  std::vector<RepeatSummary> due;
  auto line = (gate != nullptr ? *gate : process_repeats()).admit(level, target_, kind, peer, args, due);
  write_summaries(due);
  return line;
}

void flush_repeats() { flush_repeats(process_repeats()); }

void flush_repeats(RepeatGate& gate) { write_summaries(gate.take_due()); }

}  // namespace pondrel::log
