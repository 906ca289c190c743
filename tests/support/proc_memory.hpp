#pragma once
// A process's resident memory as /proc shows it, for tests and benchmarks
// that bound what a transfer costs: the current and peak resident sizes,
// and a restart of the peak (the caller must be allowed to write the
// process's clear_refs: its owner or root).
#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>

namespace pondrel::testing {

// kB of one line ("VmRSS", "VmHWM") of /proc/<pid>/status; 0 when unread.
inline long proc_status_kb(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  return 0;
}

// Lets the peak resident size of the process start again from its current one.
inline void reset_peak_rss(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace pondrel::testing
