// The game's sound services: the time from asking the offline speech service
// to speak a sentence to its first audio block, beside the espeak-ng command
// line rendering the same sentence; and the time from posting a game-audio
// event to its first sample being played (the source's position moving),
// beside a bare OpenAL source started on a ready buffer. Output goes to
// OpenAL Soft's wave writer in a temporary folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "benchmarks/audio/BareOpenALBaseline.h"
#include "benchmarks/audio/WaveOutputFolder.h"
#include "game/gameaudio/GameAudioEngine.h"
#include "game/gameaudio/VXWwiseEngine.h"
#include "game/speech/OfflineSpeechSdk.h"
#include "game/speech/VXSpeecher.h"
#include "tests/audio/RunTool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
const char* const sentence = "The quick brown fox jumps over the lazy dog.";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Made on the first get() and removed at program exit, so the benchmarks that use it share one set
// of files. Names are appended to root directly, so it must end with a separator.
class Folder {
public:
    static Folder& get() {
        static Folder folder;
        return folder;
    }
    std::string root;

private:
    Folder() {
        root = kestrel::bench::makeWaveOutputFolder("kestrel-game-audio-bench");
        kestrel::test::runTool({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", root + "tone.wav", "synth", "0.5",
                                "sine", "440"});
        // Reads the wave file that sox writes above, so the order of the two runs matters.
        kestrel::test::runTool({"oggenc", "-Q", "-o", root + "tone.ogg", root + "tone.wav"});
        // The stream is a temporary, closed at the end of this statement, so the bank is written
        // out before an engine loads it. Play_Tone must match the name that the event benchmark
        // posts.
        std::ofstream(root + "bench.json") << R"({"sounds": [{"name": "tone", "file": "tone.ogg"}],
            "events": [{"name": "Play_Tone", "actions": [{"type": "play", "sound": "tone"}]}]})";
    }
    ~Folder() {
        // With an error_code, a failed removal is reported here instead of being thrown out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Each iteration logs in and opens its own session, so that set-up is part of the measured time;
// building the parameters is not.
void BM_SpeakToFirstAudioBlock(benchmark::State& state) {
    namespace speech = kestrel::speech;
    const std::string parameters = kestrel::VXSpeecher().sessionParameters();
    for (auto _ : state) {
        const auto start = Clock::now();
        speech::speechLogin(nullptr, nullptr, "appid = 00000000, work_dir = .");
        int error = 0;
        const std::string session = speech::speechSessionBegin(parameters.c_str(), &error);
        speech::speechTextPut(session.c_str(), sentence, unsigned(std::strlen(sentence)), nullptr);
        unsigned int length = 0;
        int status = 0;
        const void* block = speech::speechAudioGet(session.c_str(), &length, &status, &error);
        // Taken before the session end and the logout, which keeps the teardown out of the result.
        state.SetIterationTime(secondsSince(start));
        if (block == nullptr) state.SkipWithError("no audio block");
        speech::speechSessionEnd(session.c_str(), "Normal");
        speech::speechLogout();
    }
}
// Times the whole tool run, from its launch to its exit with the wave file written, not just a
// first block.
void BM_SpeakBaselineEspeakCommandLine(benchmark::State& state) {
    const std::string out = Folder::get().root + "espeak.wav";
    for (auto _ : state) {
        const auto start = Clock::now();
        if (kestrel::test::runTool({"espeak-ng", "-v", "cmn+f3", "-w", out, sentence}) != 0) {
            state.SkipWithError("espeak-ng failed");
        }
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_SpeakToFirstAudioBlock)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeakBaselineEspeakCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EventPostToFirstSample(benchmark::State& state) {
    Folder::get();
    kestrel::VXWwiseEngine wwise;
    if (!wwise.init(Folder::get().root) || wwise.loadBank("bench.json") == 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    auto& engine = kestrel::gameaudio::GameAudioEngine::get();
    for (auto _ : state) {
        const auto start = Clock::now();
        const int32_t playing = wwise.postEvent("Play_Tone", 0);
        int32_t position = 0;
        // Polls without sleeping, since a sleep would round the result up by as much as its own
        // length; after 2 seconds the wait gives up.
        while (wwise.getSourcePosition(playing) <= 0 && secondsSince(start) < 2.0) {
        }
        state.SetIterationTime(secondsSince(start));
        // Read again to tell a real start from a timeout: a position still at or below 0 is
        // reported as an error.
        position = wwise.getSourcePosition(playing);
        if (position <= 0) state.SkipWithError("the event did not play");
        // The tone lasts 0.5 s, so it is stopped before the next post to keep iterations from
        // overlapping.
        engine.stopPlayingId(uint32_t(playing), 0);
    }
    wwise.uninit();
}
// Passing true waits for the sample offset to move, the same end point as the event benchmark;
// false would end at the playing state.
void BM_EventBaselineBareOpenAL(benchmark::State& state) {
    Folder::get();
    kestrel::bench::measureBareOpenALStart(state, true);
}
BENCHMARK(BM_EventPostToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_EventBaselineBareOpenAL)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
