#pragma once
// The figures a latency benchmark reports of its samples, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace pondrel::bench {

using steady = std::chrono::steady_clock;

struct Summary {
  double p50_us = 0, p99_us = 0, max_us = 0;
  std::size_t n = 0;
};

// All zero for no samples.
inline Summary summarise(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back(), v.size()};
}

inline double us_since(steady::time_point t0) {
  return std::chrono::duration<double, std::micro>(steady::now() - t0).count();
}

}  // namespace pondrel::bench
