#pragma once
// A console reporter that also keeps each benchmark's real time per
// iteration, so a binary can close with the ratio of two benchmarks run
// side by side: a figure that holds on a machine of any speed or load.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pondrel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.aggregate_name.empty()) ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // numerator's time over denominator's; none when either did not run.
  std::optional<double> ratio(const std::string& numerator, const std::string& denominator) const {
    auto n = ns.find(numerator);
    auto d = ns.find(denominator);
    if (n == ns.end() || d == ns.end() || d->second <= 0) return std::nullopt;
    return n->second / d->second;
  }
};

}  // namespace pondrel::bench
