#pragma once
// What a run of the program left at its end, read from its output: the
// threads that its own report found still running when the exit handlers
// began (KESTREL_EXIT_THREADS, core/Thread.h), and what the preloaded
// exit report (tests/support/ExitReport.cpp) found still open after them.
// The environment entries that ask for both come from here too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrel::test {

// Environment entries for GameBundle::run that make the program report both
// (a sanitizer build lets the preloaded library come before its runtime).
inline std::vector<std::string> exitReportEnvironment() {
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    return {"KESTREL_EXIT_THREADS=1", std::string("LD_PRELOAD=") + KESTREL_EXIT_REPORT,
            std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":verify_asan_link_order=0"};
}

// The lines of one report: each without its prefix, and whether its end line came.
struct ExitReportLines {
    bool ended = false;
    std::vector<std::string> lines;
    // The lines as one text, for a failure message.
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

inline ExitReportLines exitReportLines(const std::string& output, const std::string& prefix) {
    ExitReportLines report;
    for (size_t at = output.find(prefix); at != std::string::npos; at = output.find(prefix, at + 1)) {
        const size_t start = at + prefix.size();
        const std::string line = output.substr(start, output.find('\n', start) - start);
        if (line == "end") {
            report.ended = true;
        } else {
            report.lines.push_back(line);
        }
    }
    return report;
}

// "id name" of each thread besides the main one when the exit handlers began.
inline ExitReportLines threadsAtExit(const std::string& output) {
    return exitReportLines(output, "threads at exit: ");
}

// "thread id (name)" and "descriptor n target" of what was still open at the very end.
inline ExitReportLines leftOpenAtExit(const std::string& output) { return exitReportLines(output, "exit report: "); }

// Both reports came and list nothing: no thread but the main one when the
// exit handlers began (each carries its role's name, so a failure says
// whose it was), and no thread, file, socket or pipe at the very end.
inline void expectNothingLeftAtExit(const std::string& output) {
    const ExitReportLines threads = threadsAtExit(output);
    EXPECT_TRUE(threads.ended) << output;
    EXPECT_TRUE(threads.lines.empty()) << threads.text();
    const ExitReportLines leftOpen = leftOpenAtExit(output);
    EXPECT_TRUE(leftOpen.ended) << output;
    EXPECT_TRUE(leftOpen.lines.empty()) << leftOpen.text();
}

// The run printed no sanitizer report and did not end by a crash or an
// uncaught exception.
inline void expectNoCrashOrSanitizerReport(const std::string& output) {
    for (const char* word : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called",
                             "the program was ended by signal"})
        EXPECT_EQ(output.find(word), std::string::npos) << word << "\n" << output;
}

} // namespace kestrel::test
