#pragma once
// A console reporter that also keeps each benchmark's nanoseconds per call,
// from the "calls" counter, for a summary after the run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kestrel::bench {

class PerCallReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto calls = run.counters.find("calls");
            if (run.iterations == 0 || calls == run.counters.end()) continue;
            const double callsPerRun = calls->second.value / static_cast<double>(run.iterations);
            nanosecondsPerCall[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                                       benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                                       benchmark::GetTimeUnitMultiplier(run.time_unit) / callsPerRun;
        }
    }
    std::map<std::string, double> nanosecondsPerCall;
};

} // namespace kestrel::bench
