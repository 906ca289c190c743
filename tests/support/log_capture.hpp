#pragma once
// Captures the log lines written while it lives, at the filter given.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace pondrel::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* filter = "info") {
    log::set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
    log::set_filter(log::Filter::parse(filter));
  }
  ~LogCapture() {
    log::set_filter(log::Filter::parse("warn"));
    log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  }
  std::string text() const { return out_.str(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }
  std::size_t count(const std::string& s) const {
    std::size_t n = 0;
    for (const auto& l : lines())
      if (l.find(s) != std::string::npos) ++n;
    return n;
  }
  void clear() { out_.str(""); }

 private:
  std::ostringstream out_;
};

}  // namespace pondrel::testing
