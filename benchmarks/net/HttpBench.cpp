// HTTP client throughput and latency against a local nginx: requests per
// second and p50/p99 latency, one request at a time and 100 at once, beside
// curl's command-line tool making the same requests in the same run. One at a
// time, also beside libcurl alone on one thread (the library the client is
// built on, with nothing of Kestrel's) and beside the floor that the two
// hand-offs of each request set (the main thread wakes a transfer thread,
// which hands the answer back to the main thread's next frame).
#include "benchmarks/net/BenchSupport.h"
#include "net/HttpClient.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/NginxServer.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

using kestrel::bench::Clock;
using kestrel::bench::Figures;
using kestrel::network::HttpClient;
using kestrel::network::HttpRequest;
using kestrel::network::HttpResponse;

// The pause between two frames of this bench's main loop.
void betweenFrames() { std::this_thread::yield(); }

// The same GET requests from one libcurl handle on this thread, one after
// another on the connection it keeps.
Figures runLibcurl(const std::string& url, size_t total) {
    Figures figures;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return figures;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < total; ++i) {
        const Clock::time_point sent = Clock::now();
        long status = 0;
        if (curl_easy_perform(handle) != CURLE_OK ||
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            ++figures.failures;
        }
        figures.latencies.push_back(kestrel::bench::secondsSince(sent));
    }
    figures.seconds = kestrel::bench::secondsSince(start);
    curl_easy_cleanup(handle);
    return figures;
}

// Sends `total` GET requests with at most `inFlight` running at once, running
// frames on this (the main) thread for the deliveries.
Figures runClient(const std::string& url, size_t total, size_t inFlight) {
    std::shared_ptr<kestrel::Scheduler> scheduler = kestrel::test::testScheduler();
    Figures figures;
    size_t started = 0;
    size_t finished = 0;
    const Clock::time_point start = Clock::now();
    auto startOne = [&] {
        auto* request = new HttpRequest();
        request->setMethod(HttpRequest::Method::GET);
        request->setUrl(url);
        const Clock::time_point sent = Clock::now();
        request->setCallback([&figures, &finished, sent](HttpClient*, HttpResponse* response) {
            figures.latencies.push_back(kestrel::bench::secondsSince(sent));
            if (!response->isSucceed()) ++figures.failures;
            ++finished;
        });
        HttpClient::getInstance()->runRequestNow(request);
        request->dropReference();
        ++started;
    };
    while (finished < total) {
        while (started < total && started - finished < inFlight) startOne();
        scheduler->advance(0.0f);
        betweenFrames();
    }
    figures.seconds = kestrel::bench::secondsSince(start);
    return figures;
}

} // namespace

int main() {
    kestrel::test::TemporaryTree documents;
    documents.write("small.json", std::string(1024, 'k'));
    kestrel::test::NginxServer server(documents.folder());
    if (!server.isRunning()) {
        std::fprintf(stderr, "nginx did not start: %s\n", server.errorLog().c_str());
        return 1;
    }
    const std::string url = server.url("/small.json");
    const size_t sequential = 500;
    const size_t concurrent = 2000;
    const std::vector<std::string> sequentialUrls(sequential, url);
    const std::vector<std::string> concurrentUrls(concurrent, url);
    runClient(url, 50, 10);  // warm-up

    std::printf("HTTP GET of 1 KiB from nginx on 127.0.0.1\n");
    std::printf("one at a time (%zu requests):\n", sequential);
    kestrel::bench::printFigures("HttpClient (threads and connections kept)", runClient(url, sequential, 1));
    kestrel::bench::printFigures("curl, one process per request", kestrel::bench::runCurlProcesses(
                                                                       std::vector<std::string>(200, url)));
    kestrel::bench::printFigures("curl, one process, new connection each", kestrel::bench::runCurl(
                                                                                sequentialUrls, 1, "--no-keepalive"));
    kestrel::bench::printFigures("curl, one process, kept connection", kestrel::bench::runCurl(sequentialUrls, 1));
    kestrel::bench::printFigures("libcurl alone, one handle on one thread", runLibcurl(url, sequential));
    std::printf("  %-46s %8.0f round trips/s\n", "the two hand-offs alone (no network)",
                kestrel::bench::handOffRoundTrips(sequential, 1, kestrel::bench::WorkerWait::Condition, betweenFrames));
    std::printf("100 at once (%zu requests):\n", concurrent);
    kestrel::bench::printFigures("HttpClient", runClient(url, concurrent, 100));
    kestrel::bench::printFigures("curl --parallel --parallel-max 100", kestrel::bench::runCurl(concurrentUrls, 100));
    return 0;
}
