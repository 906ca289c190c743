#include "common/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <regex>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"

namespace pondrel::log {
namespace {

TEST(Log, LineFormat) {
  // 2021-01-02T03:04:05Z
  EXPECT_EQ(format_line(1609556645, Level::Warn, "pondrel::net", "[net:route] dropped"),
            "[2021-01-02T03:04:05Z WARN  pondrel::net] [net:route] dropped");
  EXPECT_EQ(format_line(0, Level::Error, "pondrel", "a\nb"), "[1970-01-01T00:00:00Z ERROR pondrel] a\n    b");
  EXPECT_EQ(format_line(0, Level::Info, "pondrel::core", "x"), "[1970-01-01T00:00:00Z INFO  pondrel::core] x");
  EXPECT_EQ(format_line(0, Level::Debug, "t", ""), "[1970-01-01T00:00:00Z DEBUG t] ");
}

// Whatever a message carries (a peer's machine name, say), the line holds no
// control character a terminal would act on; the message's own line breaks
// stay continuation lines.
TEST(Log, LineEscapesControlCharactersOfTheMessage) {
  EXPECT_EQ(format_line(0, Level::Info, "pondrel::net", "Peer (dev\x1b[2J, mac\x07) joined\nnext"),
            "[1970-01-01T00:00:00Z INFO  pondrel::net] Peer (dev\\x1b[2J, mac\\x07) joined\n    next");
}

TEST(Log, FilterDirectives) {
  struct Case {
    const char* filter;
    const char* target;
    Level expected;
  };
  const Case cases[] = {
      {"", "pondrel::net", Level::Warn},
      {"info", "pondrel::core", Level::Info},
      {"pondrel::net=debug", "pondrel::net", Level::Debug},
      {"pondrel::net=debug", "pondrel::core", Level::Warn},
      {"pondrel::net=debug", "pondrel::net::bulk", Level::Debug},
      {"pondrel::net=debug", "pondrel::network", Level::Warn},
      {"error,pondrel=info,pondrel::input=trace", "pondrel::input::mac_input", Level::Trace},
      {"error,pondrel=info,pondrel::input=trace", "pondrel::core", Level::Info},
      {"error, pondrel = off", "pondrel", Level::Off},
      {"bogus=loud,info", "x", Level::Info},
  };
  for (const auto& c : cases) EXPECT_EQ(Filter::parse(c.filter).level_for(c.target), c.expected) << c.filter;
}

TEST(Log, RecordsPassThroughTheFilterInTheExactFormat) {
  const pondrel::testing::LogCapture log("pondrel::net=debug");
  const Logger net("pondrel::net");
  const Logger core("pondrel::core");
  net.debug("[net:route] hello {}", 42);
  core.info("[core] hidden");
  core.warn("[core] shown\nsecond");
  const std::string text = log.text();
  std::regex line(
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ DEBUG pondrel::net\] \[net:route\] hello 42\n)"
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ WARN  pondrel::core\] \[core\] shown\n    second\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_TRUE(net.enabled(Level::Debug));
  EXPECT_FALSE(core.enabled(Level::Info));
}

TEST(Log, StyleColoursOnlyTheLevelName) {
  EXPECT_EQ(format_line(0, Level::Warn, "pondrel", "m", true),
            "[1970-01-01T00:00:00Z \x1b[33mWARN \x1b[0m pondrel] m");
  EXPECT_EQ(format_line(0, Level::Error, "pondrel", "m", true),
            "[1970-01-01T00:00:00Z \x1b[31mERROR\x1b[0m pondrel] m");
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  for (const char* other : {"auto", "", "Always", " never", "yes"}) EXPECT_EQ(parse_style(other), Style::Auto) << other;
}

// Tests capture lines by replacing the sink while threads they started
// still log: the swap must not pull a sink out from under a record in
// flight, and every line lands whole in one sink or the other.
TEST(Log, ASinkReplacedWhileOtherThreadsLogBreaksNoLine) {
  set_filter(Filter::parse("info"));
  const Logger logger("pondrel::test");
  constexpr int kThreads = 4;
  std::vector<std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64));
  set_sink(sinks.back());
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; !stop.load(); ++i) {
        logger.info("thread {} line {}", t, i);
        ++logged;
      }
    });
  while (logged.load() < kThreads + 1) std::this_thread::yield();
  for (int round = 0; round < 300; ++round) {
    sinks.push_back(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64));
    set_sink(sinks.back());
    // More lines than there are threads end after the swap, so at least one
    // began after it: every sink gets lines, however a busy machine
    // schedules the threads.
    const auto swapped = logged.load();
    while (logged.load() < swapped + kThreads + 1) std::this_thread::yield();
  }
  stop = true;
  for (auto& th : threads) th.join();
  set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr));
  set_filter(Filter{});
  const std::regex form(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  pondrel::test\] thread \d line \d+\n)");
  for (const auto& sink : sinks) {
    const auto lines = sink->last_formatted();
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
}

}  // namespace
}  // namespace pondrel::log
