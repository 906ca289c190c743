#pragma once
// A console reporter that also keeps each benchmark's real time per
// iteration, so a binary can close with the ratio of two benchmarks run
// side by side: a figure that holds on a machine of any speed or load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pondrel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration of every run (one per repetition), by benchmark
  // name; with only aggregates reported, their median stands for the runs.
  std::map<std::string, std::vector<double>> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.aggregate_name.empty())
        ns[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
      else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of the numerator's runs over the median of the
  // denominator's; none when either did not run.
  std::optional<double> ratio(const std::string& numerator, const std::string& denominator) const {
    const auto n = median(numerator);
    const auto d = median(denominator);
    if (!n || !d || *d <= 0) return std::nullopt;
    return *n / *d;
  }

 private:
  std::map<std::string, double> medians_;

  std::optional<double> median(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto it = ns.find(name);
    if (it == ns.end() || it->second.empty()) return std::nullopt;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

}  // namespace pondrel::bench
