// Downloader and hot-update figures against a local nginx: files per second
// for 5 000 small assets at 6 and at 32 transfers at once, MB/s for one large
// file beside curl fetching it in the same run, and the manifest parse and
// diff of 5 000 entries. curl runs three ways: its content requests alone,
// thrown away (what it does fastest); each file written to the disk; and the
// downloader's own work, a header request and then the content written to
// the disk for each file.
#include "benchmarks/net/BenchSupport.h"
#include "hot-update/Manifest.h"
#include "net/Downloader.h"
#include "tests/support/EngineLoop.h"
#include "tests/support/NginxServer.h"

#include <cstdio>
#include <string>

namespace {

using kestrel::bench::Clock;
using kestrel::bench::secondsSince;

// Either every task is queued at once, or, as the assets manager does, a new
// task is made only when one has been reported (finished tasks are reported in
// the next frame).
double downloadFiles(const std::string& baseUrl, const std::string& folder, size_t count, uint32_t atOnce,
                     bool fedOnReport) {
    kestrel::network::DownloaderHints hints;
    hints.countOfMaxProcessingTasks = atOnce;
    kestrel::network::Downloader downloader(hints);
    size_t started = 0;
    size_t finished = 0;
    size_t failed = 0;
    // The counter moves on as the name is built, so the files run from asset0.txt to asset4999.txt
    // for a count of 5 000, the names main has written for the server.
    auto startNext = [&] {
        const std::string name = "asset" + std::to_string(started++) + ".txt";
        downloader.createDownloadFileTask(baseUrl + name, folder + name, name);
    };
    // Failures pass through here as well as successes. Otherwise a failed file would leave
    // finished short of count, and in fed mode its place would not be filled again. The check on
    // started keeps the last reports from asking for files that do not exist.
    auto onFinished = [&] {
        ++finished;
        if (fedOnReport && started < count) startNext();
    };
    downloader.setOnFileTaskSuccess([&](const kestrel::network::DownloadTask&) { onFinished(); });
    downloader.setOnTaskError([&](const kestrel::network::DownloadTask&, int32_t, int32_t, const std::string&) {
        ++failed;
        onFinished();
    });
    // The clock starts before the first task is made, so queueing is part of the rate. Fed mode
    // begins with atOnce tasks, for example 6, and each report adds one; otherwise all 5 000 are
    // made here before the first frame runs.
    const Clock::time_point start = Clock::now();
    while (started < (fedOnReport ? std::min<size_t>(atOnce, count) : count)) startNext();
    kestrel::test::runFramesUntil([&] { return finished == count; }, 900.0);
    const double seconds = secondsSince(start);
    if (failed) std::printf("  (%zu failed)\n", failed);
    return double(count) / seconds;
}

double downloadLarge(const std::string& url, const std::string& target, size_t bytes) {
    kestrel::network::Downloader downloader;
    bool done = false;
    downloader.setOnFileTaskSuccess([&](const kestrel::network::DownloadTask&) { done = true; });
    // An error also sets done, so that the wait below ends at once and does not run to its
    // 600-second limit.
    downloader.setOnTaskError([&](const kestrel::network::DownloadTask&, int32_t, int32_t, const std::string& text) {
        std::printf("  large download failed: %s\n", text.c_str());
        done = true;
    });
    const Clock::time_point start = Clock::now();
    downloader.createDownloadFileTask(url, target, "large");
    kestrel::test::runFramesUntil([&] { return done; }, 600.0);
    // Divides by 1 << 20, so the unit is MiB per second: 209 715 200 bytes in 2 seconds give 100.
    return double(bytes) / (1 << 20) / secondsSince(start);
}

// Builds a manifest in which the salt ends every digest, so two texts with different salts
// disagree in each entry while names and sizes match. Entry 7 gets "217a" or "217b", entry 8 gets
// "8a" or "8b". The factor of 31 is the same in both texts and does not add to the difference.
std::string manifestText(size_t entries, const char* digestSalt) {
    std::string text = "{\"version\": \"1.0\", \"packageUrl\": \"http://127.0.0.1/\", \"assets\": {";
    for (size_t i = 0; i < entries; ++i) {
        text += (i ? ",\n" : "\n") + std::string("\"res/asset") + std::to_string(i) + ".png\": {\"md5\": \"" +
                std::to_string(i % 7 == 0 ? i * 31 : i) + digestSalt + "\", \"size\": " + std::to_string(1000 + i) +
                "}";
    }
    return text + "}}";
}

} // namespace

int main() {
    // Called for its effect alone, ahead of the first Downloader.
    kestrel::test::testScheduler();
    // The server hands out documents, and all downloads land in storage, so no run writes into the
    // folder being served.
    kestrel::test::TemporaryTree documents;
    kestrel::test::TemporaryTree storage;
    const size_t smallCount = 5000;
    // Eleven bytes a file, so the cost of a request outweighs that of its content.
    for (size_t i = 0; i < smallCount; ++i) documents.write("small/asset" + std::to_string(i) + ".txt", "small asset");
    const size_t largeBytes = size_t(200) << 20;
    {
        std::string chunk(1 << 20, 'L');
        // The 200 MiB are written in 1 MiB pieces, so the whole file is never held in memory. The
        // enclosing block closes the stream, which flushes it before the server starts.
        std::ofstream large(documents.path("large.bin"), std::ios::binary);
        for (size_t i = 0; i < largeBytes / chunk.size(); ++i) large << chunk;
    }
    kestrel::test::NginxServer server(documents.folder());
    if (!server.isRunning()) return 1;

    std::printf("Downloader against nginx on 127.0.0.1\n");
    std::printf("5000 small files, a header and a content request each:\n");
    for (bool fed : {false, true}) {
        for (uint32_t atOnce : {6u, 32u}) {
            // Each run gets a folder of its own, such as run6queued/ or run32fed/, so none meets
            // the files of an earlier one. The closing slash is needed because downloadFiles joins
            // folder and name as they are.
            const std::string folder = storage.path("run" + std::to_string(atOnce) + (fed ? "fed/" : "queued/"));
            const double rate = downloadFiles(server.url("/small/"), folder, smallCount, atOnce, fed);
            std::printf("  %2u at once, %s %8.0f files/s\n", atOnce,
                        fed ? "fed as the assets manager does:" : "all queued at once:           ", rate);
        }
    }
    std::vector<std::string> urls;
    for (size_t i = 0; i < smallCount; ++i) urls.push_back(server.url("/small/asset" + std::to_string(i) + ".txt"));
    // 32 at once matches the larger of the two Downloader settings above.
    kestrel::bench::Figures curlSmall = kestrel::bench::runCurl(urls, 32);
    std::printf("  curl --parallel-max 32, same files: %8.0f files/s\n", curlSmall.perSecond());
    std::vector<kestrel::bench::CurlTransfer> written;
    std::vector<kestrel::bench::CurlTransfer> headedAndWritten;
    for (size_t i = 0; i < smallCount; ++i) {
        const std::string name = "asset" + std::to_string(i) + ".txt";
        written.push_back({urls[i], storage.path("curl-written/" + name)});
        // Two transfers for each file, the header request with its answer discarded and then the
        // content, so this list is twice as long as the other.
        headedAndWritten.push_back({urls[i], "/dev/null", true});
        headedAndWritten.push_back({urls[i], storage.path("curl-headed/" + name)});
    }
    // curl does not create missing folders for its output unless told to, so a placeholder file
    // brings each one into being before the runs.
    storage.write("curl-written/.keep", "");
    storage.write("curl-headed/.keep", "");
    const kestrel::bench::Figures curlWritten = kestrel::bench::runCurlTransfers(written, 32);
    std::printf("  curl --parallel-max 32, each file written:  %8.0f files/s\n", curlWritten.perSecond());
    const kestrel::bench::Figures curlHeaded = kestrel::bench::runCurlTransfers(headedAndWritten, 32);
    // Halved because every file took two transfers: 10 000 transfers in 2 seconds are 5 000 a
    // second, but 2 500 files.
    std::printf("  curl --parallel-max 32, a header request and the file written for each: %8.0f files/s\n",
                curlHeaded.perSecond() / 2);

    std::printf("one file of %zu MiB:\n", largeBytes >> 20);
    std::printf("  Downloader: %8.0f MB/s\n", downloadLarge(server.url("/large.bin"), storage.path("large.bin"), largeBytes));
    kestrel::bench::Figures curlLarge = kestrel::bench::runCurl({server.url("/large.bin")}, 1);
    // Uses the elapsed time of the whole curl process, so its start-up is included.
    std::printf("  curl:       %8.0f MB/s\n", double(largeBytes) / (1 << 20) / curlLarge.seconds);
    // Writes to disk as the Downloader does, which makes this the closer comparison; the run
    // before it throws the content away.
    const kestrel::bench::Figures curlLargeWritten =
        kestrel::bench::runCurlTransfers({{server.url("/large.bin"), storage.path("curl-large.bin")}}, 1);
    std::printf("  curl, the file written: %8.0f MB/s\n", double(largeBytes) / (1 << 20) / curlLargeWritten.seconds);

    const std::string local = manifestText(5000, "a");
    const std::string remote = manifestText(5000, "b");
    const int rounds = 20;
    Clock::time_point start = Clock::now();
    size_t changed = 0;
    for (int i = 0; i < rounds; ++i) {
        auto* a = new kestrel::extension::Manifest(local, "root/");
        auto* b = new kestrel::extension::Manifest(remote, "root/");
        // Both texts stay the same from round to round, so overwriting the count loses nothing.
        changed = a->diffAgainst(b).size();
        // Released inside the loop, so freeing the manifests is part of the time and 20 rounds do
        // not pile up in memory.
        a->dropReference();
        b->dropReference();
    }
    const double both = secondsSince(start) / rounds;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        auto* a = new kestrel::extension::Manifest(local, "root/");
        a->dropReference();
    }
    // Parsing alone is timed so that the cost of the diff can be worked out from the two figures.
    // If both is 10 ms and one parse is 4 ms, about 2 ms are left for the diff.
    const double parseOnly = secondsSince(start) / rounds;
    std::printf("manifest of 5000 entries (%zu bytes): parse %.2f ms, two parses and a diff (%zu changed) %.2f ms\n",
                local.size(), parseOnly * 1000, changed, both * 1000);
    return 0;
}
