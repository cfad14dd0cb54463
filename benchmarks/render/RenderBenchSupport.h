#pragma once
// What the renderer benchmarks share: the game-size window made current for
// the whole run, and a reporter that keeps each run's time per iteration and
// counters so that a benchmark and its baseline can be printed side by side.
#include <benchmark/benchmark.h>

#include "GameWindow.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kestrel::bench {

// Reads the benchmark flags and checks that the game-size window's context
// is current; false (reported) when there is no window.
inline bool prepareBenchmarksInWindow(int& argc, char** argv, const GameWindowScope& window) {
    benchmark::Initialize(&argc, argv);
    if (window.error()) {
        std::fprintf(stderr, "%s\n", window.error()->c_str());
        return false;
    }
    return true;
}

class SideBySideReporter : public benchmark::ConsoleReporter {
public:
    struct Figures {
        double millisecondsPerIteration = 0;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            Figures figures;
            figures.millisecondsPerIteration = run.GetAdjustedCPUTime() *
                                               benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                               benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& counter : run.counters) figures.counters[counter.first] = counter.second.value;
            results[run.benchmark_name()] = figures;
        }
    }

    // The run whose name is the benchmark's, followed by its arguments if any.
    const Figures* find(const std::string& name) const {
        for (const auto& entry : results) {
            const std::string& run = entry.first;
            if (run.compare(0, name.size(), name) == 0 && (run.size() == name.size() || run[name.size()] == '/')) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    std::map<std::string, Figures> results;
};

} // namespace kestrel::bench
