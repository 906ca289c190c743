#pragma once
// Captures the log lines written while it lives, at the filter given.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace pondrel::testing {

// The lines go to a sink the capture shares with the log: a thread still
// logging as the capture ends writes into a sink that lives on, and a read
// takes the sink's own lock, never racing a write.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    text_.append(line.data(), line.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

class LogCapture {
 public:
  explicit LogCapture(const char* filter = "info") {
    log::set_sink(sink_);
    log::set_filter(log::Filter::parse(filter));
  }
  ~LogCapture() {
    log::set_filter(log::Filter::parse("warn"));
    log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  }
  std::string text() const { return sink_->text(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(text());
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
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<CaptureSink> sink_ = std::make_shared<CaptureSink>();
};

}  // namespace pondrel::testing
