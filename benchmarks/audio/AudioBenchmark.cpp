// Decode speed as a multiple of real time for Ogg Vorbis and MP3, beside the
// command-line decoders (oggdec, mpg123) on the same files; and the time from
// play to the first sample handed to OpenAL, cold (file not loaded) and
// cached, beside a bare OpenAL source started on a ready buffer. Output goes
// to OpenAL Soft's wave writer in a temporary folder, so no sound card is needed.
#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDecoder.h"
#include "audio/AudioEngine.h"
#include "audio/AudioLog.h"
#include "benchmarks/audio/BareOpenALBaseline.h"
#include "benchmarks/audio/WaveOutputFolder.h"
#include "core/Scheduler.h"
#include "tests/audio/RunTool.h"

namespace {

namespace fs = std::filesystem;
constexpr double fixtureSeconds = 10.0;

using kestrel::test::runTool;

// Ten seconds of a stereo sweep at 44100 Hz as Ogg and MP3, and the wave
// writer's set-up, in one temporary folder for the whole run.
class Fixtures {
public:
    static Fixtures& get() {
        static Fixtures fixtures;
        return fixtures;
    }
    std::string ogg, mp3, shortOgg;

private:
    Fixtures() {
        root = kestrel::bench::makeWaveOutputFolder("kestrel-audio-bench");
        const std::string wav = root + "sweep.wav";
        runTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", std::to_string(fixtureSeconds),
                 "sine", "200-2000", "sine", "300-3000", "vol", "0.5"});
        ogg = root + "sweep.ogg";
        mp3 = root + "sweep.mp3";
        runTool({"oggenc", "-Q", "-o", ogg, wav});
        runTool({"lame", "--quiet", "-b", "192", wav, mp3});
        const std::string shortWav = root + "blip.wav";
        runTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", shortWav, "synth", "0.5", "sine", "440"});
        shortOgg = root + "blip.ogg";
        runTool({"oggenc", "-Q", "-o", shortOgg, shortWav});
        kestrel::setEngineScheduler(std::make_shared<kestrel::Scheduler>());
        kestrel::setAudioLogSink([](std::string_view) {});
    }
    ~Fixtures() {
        kestrel::AudioEngine::end();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
};

void decodeWith(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        kestrel::AudioDecoder* decoder = kestrel::createDecoder(path);
        if (decoder == nullptr || !decoder->openFile(path)) {
            state.SkipWithError("the fixture cannot be opened");
            kestrel::destroyDecoder(decoder);
            return;
        }
        std::vector<char> buffer(size_t(4410) * decoder->frameSize());
        while (decoder->readFrames(4410, buffer.data()) > 0) benchmark::ClobberMemory();
        kestrel::destroyDecoder(decoder);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(fixtureSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void decodeWithTool(benchmark::State& state, const std::vector<std::string>& arguments) {
    for (auto _ : state) {
        if (runTool(arguments) != 0) {
            state.SkipWithError("the command-line decoder failed");
            return;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(fixtureSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeOgg(benchmark::State& state) { decodeWith(state, Fixtures::get().ogg); }
void BM_DecodeOggBaselineOggdec(benchmark::State& state) {
    decodeWithTool(state, {"oggdec", "-Q", "-R", "-o", "/dev/null", Fixtures::get().ogg});
}
void BM_DecodeMp3(benchmark::State& state) { decodeWith(state, Fixtures::get().mp3); }
void BM_DecodeMp3BaselineMpg123(benchmark::State& state) {
    decodeWithTool(state, {"mpg123", "-q", "-e", "s16", "-O", "/dev/null", Fixtures::get().mp3});
}
BENCHMARK(BM_DecodeOgg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOggBaselineOggdec)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeMp3BaselineMpg123)->Unit(benchmark::kMillisecond)->UseRealTime();

// Seconds from play2d until the instance reports that its source plays,
// pumping the scheduler the way the main loop does.
double playToFirstSample(const std::string& path) {
    auto scheduler = kestrel::engineScheduler();
    const auto start = std::chrono::steady_clock::now();
    const int id = kestrel::AudioEngine::play2d(path, false, 0.1f);
    if (id < 0) return -1.0;
    while (kestrel::AudioEngine::getState(id) != 1) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        scheduler->advance(0.0f);
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return -1.0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kestrel::AudioEngine::stop(id);
    return seconds;
}

// Each iteration's time is the play-to-start time alone; a cold start drops
// the file's cached data first.
void measurePlayToFirstSample(benchmark::State& state, bool cold) {
    const std::string path = Fixtures::get().shortOgg;
    if (!cold) playToFirstSample(path);
    for (auto _ : state) {
        if (cold) kestrel::AudioEngine::uncache(path);
        const double seconds = playToFirstSample(path);
        if (seconds < 0) {
            state.SkipWithError("the sound did not start");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
void BM_PlayToFirstSampleCold(benchmark::State& state) { measurePlayToFirstSample(state, true); }
void BM_PlayToFirstSampleCached(benchmark::State& state) { measurePlayToFirstSample(state, false); }
// Baseline: a bare OpenAL source started on a buffer that is already filled.
void BM_PlayToFirstSampleBaselineBareOpenAL(benchmark::State& state) {
    Fixtures::get();
    kestrel::AudioEngine::end();
    kestrel::bench::measureBareOpenALStart(state, false);
}
BENCHMARK(BM_PlayToFirstSampleCold)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_PlayToFirstSampleCached)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PlayToFirstSampleBaselineBareOpenAL)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
