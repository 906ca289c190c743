#pragma once
// Captures the log lines of a test at the given filter.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/log.hpp"

namespace pondrel::test {

class LogCapture {
 public:
  explicit LogCapture(const char* filter = "debug") {
    log::set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
    log::set_filter(log::Filter::parse(filter));
  }
  ~LogCapture() {
    log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    log::init();
  }
  std::string text() const { return out_.str(); }
  bool has(const std::string& s) const { return text().find(s) != std::string::npos; }

 private:
  std::ostringstream out_;
};

}  // namespace pondrel::test
