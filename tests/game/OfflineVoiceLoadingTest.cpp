// espeak-ng is opened when a voice is first needed: the program starts without
// it, the first synthesis loads it and speaks, and a library that is missing or
// incomplete leaves the voice unavailable with the usual log line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/speech/EspeakLibrary.h"
#include "game/speech/EspeakVoice.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/game/ServiceTestSupport.h"
#include "tests/support/GameBundle.h"

namespace kestrel {
namespace {

using speech::EspeakLibrary;
using speech::EspeakVoice;

bool hasLine(const test::NativeLogRecorder& log, const std::string& line) {
    for (const std::string& each : log.lines())
        if (each == line) return true;
    return false;
}

bool isEmpty(const EspeakLibrary& library) {
    return library.initialize == nullptr && library.setSynthCallback == nullptr && library.setVoiceByName == nullptr &&
           library.setParameter == nullptr && library.synth == nullptr && library.synchronize == nullptr;
}

TEST(EspeakLibraryTest, LoadsAllFunctionsOrNone) {
    struct Case {
        const char* name;
        bool loads;
        const char* logged;  // the start of the line it logs, or empty
    };
    const std::vector<Case> cases{
        {speech::espeakLibraryName, true, ""},
        {"libespeak-ng-absent.so.9", false, "[speech] libespeak-ng-absent.so.9 could not be loaded: "},
        // A real library that is not espeak-ng: the first function is missing.
        {"libz.so.1", false, "[speech] libz.so.1 has no function espeak_Initialize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::NativeLogRecorder log;
        EspeakLibrary library;
        library.initialize = reinterpret_cast<decltype(library.initialize)>(&isEmpty);  // stale content is cleared
        EXPECT_EQ(speech::loadEspeakLibrary(c.name, &library), c.loads);
        if (c.loads) {
            EXPECT_NE(library.initialize, nullptr);
            EXPECT_NE(library.setSynthCallback, nullptr);
            EXPECT_NE(library.setVoiceByName, nullptr);
            EXPECT_NE(library.setParameter, nullptr);
            EXPECT_NE(library.synth, nullptr);
            EXPECT_NE(library.synchronize, nullptr);
            EXPECT_EQ(log.text(), "");
        } else {
            EXPECT_TRUE(isEmpty(library));
            EXPECT_EQ(log.text().rfind(c.logged, 0), 0u) << log.text();
        }
    }
}

TEST(EspeakLibraryTest, AVoiceWithoutItsLibraryIsUnavailableForGood) {
    for (const char* name : {"libespeak-ng-absent.so.9", "libz.so.1"}) {
        SCOPED_TRACE(name);
        test::NativeLogRecorder log;
        EspeakVoice voice(name);
        speech::SpokenAudio spoken;
        spoken.samples = {1, 2, 3};
        EXPECT_FALSE(voice.synthesize(speech::VoiceSettings(), "Hello.", &spoken));
        EXPECT_TRUE(hasLine(log, "[speech] espeak-ng could not be set up")) << log.text();
        // Tried once: later calls fail the same way without loading again.
        EXPECT_FALSE(voice.synthesize(speech::VoiceSettings(), "Hello again.", &spoken));
        size_t loadLines = 0;
        for (const std::string& line : log.lines()) loadLines += line.rfind(std::string("[speech] ") + name, 0) == 0;
        EXPECT_EQ(loadLines, 1u) << log.text();
    }
}

// Where the dynamic loader's "file=" trace mentions espeak-ng in the output.
size_t espeakLoadAt(const std::string& output) { return output.find("file=libespeak-ng.so.1"); }

TEST(OfflineVoiceLoading, TheProgramStartsWithoutEspeakAndLoadsItOnFirstUse) {
    TEST_NEEDS_DISPLAY();
    test::GameBundle bundle;
    bundle.write("msc/placeholder", "");
    const std::string config = bundle.write("alsoft.conf", test::waveWriterConfig(bundle.path("output.wav")));
    bundle.write("main.js",
                 "console.log('STARTED');\n"
                 "var id = cc.VXSpeecher.getInstance().speak('Hello there, this is the offline voice.', false, 0, 0, 0);\n"
                 "console.log('SPOKE ' + id);\n"
                 "close();\n");
    const test::GameBundle::Run run =
        bundle.run(30.0, {}, {"LD_DEBUG=files", "ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + config});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const size_t started = run.output.find("STARTED");
    const size_t spoke = run.output.find("SPOKE ");
    ASSERT_NE(started, std::string::npos) << run.output;
    ASSERT_NE(spoke, std::string::npos) << run.output;
    // The trace works (the program's own libraries show in it) ...
    ASSERT_NE(run.output.find("file=libnode.so.108"), std::string::npos) << run.output.substr(0, 4000);
    // ... and espeak-ng is first opened between the script's start and its speech.
    const size_t loaded = espeakLoadAt(run.output);
    ASSERT_NE(loaded, std::string::npos) << run.output.substr(started);
    EXPECT_GT(loaded, started);
    EXPECT_LT(loaded, spoke);
    EXPECT_NE(run.output.find("dynamically loaded", loaded), std::string::npos);
    EXPECT_GT(std::atoi(run.output.c_str() + spoke + 6), 0) << run.output.substr(spoke, 200);
    const std::string wave = bundle.read("msc/tts_sample.wav");
    ASSERT_GT(wave.size(), 44u + 16000u) << "less than half a second of speech";
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
}

} // namespace
} // namespace kestrel
