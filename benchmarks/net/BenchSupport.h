#pragma once
// Shared pieces of the networking bench programs: latency statistics, curl's
// command-line tool run over a list of URLs as the baseline measured in the
// same run against the same local server, and the floor that the hand-off
// between the main thread and a network thread sets.
#include "core/Scheduler.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/TemporaryTree.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double seconds = 0;
    std::vector<double> latencies;  // seconds per transfer
    size_t failures = 0;

    double perSecond() const { return seconds > 0 ? double(latencies.size()) / seconds : 0; }
    double percentile(double fraction) const {
        if (latencies.empty()) return 0;
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        const size_t index = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())));
        return sorted[index];
    }
};

inline void printFigures(const char* label, const Figures& figures) {
    std::printf("  %-46s %8.0f req/s   p50 %7.2f ms   p99 %7.2f ms%s\n", label, figures.perSecond(),
                figures.percentile(0.50) * 1000, figures.percentile(0.99) * 1000,
                figures.failures ? "   (failures!)" : "");
}

// Runs curl with the arguments over the config (written to a file that the
// arguments find as `-K <config>`), and reads the time and status of every
// transfer from its output, one "%{time_total} %{http_code}" line each.
inline Figures runCurlConfig(const std::string& configText, std::vector<std::string> arguments) {
    test::TemporaryTree folder;
    folder.write("curl.conf", configText);
    arguments.insert(arguments.begin(), {"curl", "-s", "--no-progress-meter", "-K", folder.path("curl.conf")});
    test::ChildProcess curl;
    Figures figures;
    const Clock::time_point start = Clock::now();
    if (!curl.start(arguments, folder.path("times.txt"))) return figures;
    while (!curl.hasExited()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    figures.seconds = secondsSince(start);
    std::istringstream times(folder.read("times.txt"));
    double seconds = 0;
    int code = 0;
    while (times >> seconds >> code) {
        figures.latencies.push_back(seconds);
        if (code != 200) ++figures.failures;
    }
    return figures;
}

inline std::vector<std::string> curlParallel(int parallel) {
    if (parallel <= 1) return {};
    return {"--parallel", "--parallel-max", std::to_string(parallel)};
}

// Runs curl over the URLs, at most `parallel` at once (1: one after another in
// one process, reusing its connection), and reads each transfer's time.
inline Figures runCurl(const std::vector<std::string>& urls, int parallel, const std::string& extraOption = "") {
    std::ostringstream config;
    for (const std::string& url : urls) config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
    std::vector<std::string> arguments = {"-w", "%{time_total} %{http_code}\\n"};
    const std::vector<std::string> parallelism = curlParallel(parallel);
    arguments.insert(arguments.end(), parallelism.begin(), parallelism.end());
    if (!extraOption.empty()) arguments.push_back(extraOption);
    return runCurlConfig(config.str(), arguments);
}

// One transfer of a curl run of its own operations: a header request (the
// answer thrown away) or a content request into the file named (or nowhere).
struct CurlTransfer {
    std::string url;
    std::string output = "/dev/null";
    bool head = false;
};

// Runs curl over the transfers, at most `parallel` at once in one process
// (its connections shared), each an operation with its own options, and
// reads each transfer's time.
inline Figures runCurlTransfers(const std::vector<CurlTransfer>& transfers, int parallel) {
    std::ostringstream config;
    for (size_t i = 0; i < transfers.size(); ++i) {
        const CurlTransfer& transfer = transfers[i];
        if (i > 0) config << "next\n";
        config << "url = \"" << transfer.url << "\"\noutput = \"" << transfer.output << "\"\n"
               << "write-out = \"%{time_total} %{http_code}\\n\"\n" << (transfer.head ? "head\n" : "");
    }
    return runCurlConfig(config.str(), curlParallel(parallel));
}

// One curl process per URL, one after another: a new program and connection
// each time, like a client that keeps nothing between requests.
inline Figures runCurlProcesses(const std::vector<std::string>& urls) {
    Figures figures;
    const Clock::time_point start = Clock::now();
    for (const std::string& url : urls) {
        const Clock::time_point one = Clock::now();
        test::ChildProcess curl;
        if (!curl.start({"curl", "-s", "-f", "-o", "/dev/null", url})) {
            ++figures.failures;
            continue;
        }
        while (!curl.hasExited()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        figures.latencies.push_back(secondsSince(one));
    }
    figures.seconds = secondsSince(start);
    return figures;
}

// How a network thread waits for work: in poll, woken through a descriptor
// (the WebSocket service thread in the library's poll), or on a condition
// variable (the HTTP transfer threads).
enum class WorkerWait { Poll, Condition };

// The two thread hand-offs of a request and its answer with nothing else in
// them: the main thread hands a request to a worker and wakes it (once for
// all it hands over before the worker takes them up), the worker hands each
// answer back through the engine scheduler, and the main thread runs it in
// its next frame, where it hands over the next request while fewer than
// `inFlight` are unanswered. Frames run as the bench runs them, with
// betweenFrames after each. Round trips per second (0 when the run did not
// end within a minute): what no client built this way can exceed.
inline double handOffRoundTrips(size_t count, size_t inFlight, WorkerWait wait,
                                const std::function<void()>& betweenFrames) {
    std::shared_ptr<Scheduler> scheduler = test::testScheduler();
    const int event = eventfd(0, EFD_NONBLOCK);
    std::mutex mutex;
    std::condition_variable condition;
    size_t requests = 0;  // handed over, not taken up yet
    std::atomic<bool> signalled{false};
    std::atomic<bool> over{false};
    size_t sent = 0;
    size_t answered = 0;
    auto handOver = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++requests;
        }
        if (signalled.exchange(true)) return;
        if (wait == WorkerWait::Poll) {
            const uint64_t one = 1;
            if (write(event, &one, sizeof one) != sizeof one) over = true;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        condition.notify_one();
    };
    std::thread worker([&] {
        while (!over) {
            if (wait == WorkerWait::Poll) {
                pollfd ready{event, POLLIN, 0};
                poll(&ready, 1, 100);
                uint64_t value = 0;
                if (read(event, &value, sizeof value) != sizeof value) continue;
            } else {
                std::unique_lock<std::mutex> lock(mutex);
                if (!condition.wait_for(lock, std::chrono::milliseconds(100), [&] { return requests > 0 || over; })) {
                    continue;
                }
            }
            signalled = false;
            size_t taken = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::swap(taken, requests);
            }
            if (over) break;
            for (size_t i = 0; i < taken; ++i) {
                scheduler->postToEngineThread([&] {
                    ++answered;
                    if (sent < count) {
                        ++sent;
                        handOver();
                    }
                });
            }
        }
    });
    const Clock::time_point start = Clock::now();
    for (; sent < std::min(count, inFlight); ++sent) handOver();
    while (answered < count && secondsSince(start) < 60) {
        scheduler->advance(0.0f);
        betweenFrames();
    }
    const double seconds = secondsSince(start);
    over = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        condition.notify_one();
    }
    const uint64_t one = 1;
    if (write(event, &one, sizeof one) != sizeof one) {
        // The worker still ends at its next poll.
    }
    worker.join();
    // A run cut off may leave an answer behind that refers to this frame.
    scheduler->clearPostedFunctions();
    close(event);
    return answered >= count ? double(count) / seconds : 0;
}

} // namespace kestrel::bench
