#pragma once
// The console table, plus each run's time kept by name, so a benchmark can
// print the ratios of its pairs after the table.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zenko::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Single runs, or the mean of repetitions.
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0 && (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean"))
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // Time of `numerator` over time of `denominator`; none unless both ran.
  std::optional<double> ratio(const std::string& numerator, const std::string& denominator) const {
    auto n = times_.find(numerator), d = times_.find(denominator);
    if (n == times_.end() || d == times_.end() || d->second <= 0) return std::nullopt;
    return n->second / d->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace zenko::bench
