// The check of an Ogg file as large as a game ships (100 MB of music, one
// stream) beside reading its bytes alone; and the longest frame of a main
// loop while such a file is played, set to a time and uncached in the middle
// of its check, beside the same loop playing a short sound. Output goes to
// OpenAL Soft's wave writer in a temporary folder, so no sound card is needed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ogg/ogg.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/AudioLog.h"
#include "audio/OggFileCheck.h"
#include "benchmarks/audio/WaveOutputFolder.h"
#include "core/Scheduler.h"
#include "tests/audio/RunTool.h"
#include "tests/support/ReadWholeFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr size_t largeFileBytes = size_t(100) << 20;

// The pages of an Ogg file, in order.
std::vector<std::string> pagesOf(const std::string& bytes) {
    std::vector<std::string> pages;
    for (size_t at = 0; at + 27 <= bytes.size();) {
        const size_t segments = uint8_t(bytes[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += uint8_t(bytes[at + 27 + i]);
        pages.push_back(bytes.substr(at, length));
        at += length;
    }
    return pages;
}

void setPage(std::string& page, uint32_t number, int64_t granule, bool last) {
    page[5] = char(last ? 4 : 0);
    for (int i = 0; i < 8; ++i) page[size_t(6 + i)] = char(uint8_t(uint64_t(granule) >> (8 * i)));
    for (int i = 0; i < 4; ++i) page[size_t(18 + i)] = char(uint8_t(number >> (8 * i)));
    auto* bytes = reinterpret_cast<unsigned char*>(page.data());
    const long header = 27 + bytes[26];
    ogg_page view{bytes, header, bytes + header, long(page.size()) - header};
    ogg_page_checksum_set(&view);
}

// A 20 s encoding of stereo noise, its audio pages repeated with their
// numbers and granule positions running on until the file holds 100 MB: one
// stream of about 5.5 hours, as a long music track is.
class Fixtures {
public:
    static Fixtures& get() {
        static Fixtures fixtures;
        return fixtures;
    }
    std::string large, blip, root;

private:
    Fixtures() {
        root = kestrel::bench::makeWaveOutputFolder("kestrel-ogg-check-bench");
        const std::string wav = root + "noise.wav", ogg = root + "noise.ogg";
        kestrel::test::runTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "20", "pinknoise",
                                "vol", "0.3"});
        kestrel::test::runTool({"oggenc", "-Q", "-q", "-1", "-o", ogg, wav});
        std::vector<std::string> pages = pagesOf(kestrel::test::readWholeFile(ogg));
        large = root + "music.ogg";
        std::ofstream out(large, std::ios::binary);
        size_t written = 0;
        if (pages.size() > 3) {
            const int64_t period = 20 * 44100;
            uint32_t number = 2;
            out << pages[0] << pages[1];
            written = pages[0].size() + pages[1].size();
            for (int64_t turn = 0; written < largeFileBytes; ++turn) {
                for (size_t i = 2; i < pages.size() && written < largeFileBytes; ++i) {
                    std::string page = pages[i];
                    int64_t granule = 0;
                    for (int b = 7; b >= 0; --b) granule = granule << 8 | uint8_t(page[size_t(6 + b)]);
                    written += page.size();
                    setPage(page, number++, granule + turn * period, written >= largeFileBytes);
                    out << page;
                }
            }
        }
        const std::string blipWav = root + "blip.wav";
        kestrel::test::runTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", blipWav, "synth", "0.5", "sine",
                                "440"});
        blip = root + "blip.ogg";
        kestrel::test::runTool({"oggenc", "-Q", "-o", blip, blipWav});
        kestrel::setEngineScheduler(std::make_shared<kestrel::Scheduler>());
        kestrel::setAudioLogSink([](std::string_view) {});
    }
    ~Fixtures() {
        kestrel::AudioEngine::end();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_CheckA100MBFile(benchmark::State& state) {
    const std::string& path = Fixtures::get().large;
    for (auto _ : state) {
        const kestrel::OggFileLayout layout = kestrel::checkOggFile(path);
        if (!layout.pagesIntact || layout.links.size() != 1) {
            state.SkipWithError("the large file is not one whole stream");
            return;
        }
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(largeFileBytes) / 1e6 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
// Baseline: reading the same bytes, 64 KiB at a time.
void BM_CheckA100MBFileBaselineReadingIt(benchmark::State& state) {
    const std::string& path = Fixtures::get().large;
    std::vector<char> chunk(65536);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        while (::read(fd, chunk.data(), chunk.size()) > 0) benchmark::ClobberMemory();
        ::close(fd);
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(largeFileBytes) / 1e6 * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckA100MBFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckA100MBFileBaselineReadingIt)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest frame of a 60-frame main loop (a frame every 16.7 ms, each
// pumping the engine's scheduler) in which the file is played at frame 0, its
// time set at frame 20, and at frame 40 it is stopped, uncached, written anew
// (its time of change moved, as a hot update does) and played again, its
// check under way while it is uncached once more at frame 41.
double longestFrame(const std::string& path) {
    auto scheduler = kestrel::engineScheduler();
    double longest = 0;
    int id = -1;
    const auto start = Clock::now();
    for (int frame = 0; frame < 60; ++frame) {
        const auto frameStart = Clock::now();
        if (frame == 0) id = kestrel::AudioEngine::play2d(path, false, 0.1f);
        if (frame == 20) kestrel::AudioEngine::setCurrentTime(id, 0.2f);
        if (frame == 40) {
            kestrel::AudioEngine::stop(id);
            kestrel::AudioEngine::uncache(path);
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
            id = kestrel::AudioEngine::play2d(path, false, 0.1f);
        }
        if (frame == 41) kestrel::AudioEngine::uncache(path);
        scheduler->advance(1.0f / 60.0f);
        longest = std::max(longest, std::chrono::duration<double>(Clock::now() - frameStart).count());
        std::this_thread::sleep_until(start + std::chrono::microseconds(16667 * (frame + 1)));
    }
    kestrel::AudioEngine::stopAll();
    kestrel::AudioEngine::uncache(path);
    return longest;
}

void BM_LongestFrameWhileA100MBFilePlays(benchmark::State& state) {
    const std::string path = Fixtures::get().large;
    for (auto _ : state) state.SetIterationTime(longestFrame(path));
}
// Baseline: the same loop with a short sound.
void BM_LongestFrameWhileA100MBFilePlaysBaselineShortSound(benchmark::State& state) {
    const std::string path = Fixtures::get().blip;
    for (auto _ : state) state.SetIterationTime(longestFrame(path));
}
BENCHMARK(BM_LongestFrameWhileA100MBFilePlays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LongestFrameWhileA100MBFilePlaysBaselineShortSound)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
