// The speech services: the offline speech service's calls, the written speech
// file, the speech worker and its flags, the speech player's ids, groups and
// positions, and the system voice. What they play is recorded by OpenAL
// Soft's wave writer of this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <thread>

#include "game/speech/OfflineSpeechSdk.h"
#include "game/speech/QZAudio.h"
#include "game/speech/SAPI5Helper.h"
#include "game/speech/SystemVoice.h"
#include "game/speech/VXSpeecher.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/ScopedEnvironment.h"

namespace kestrel {
namespace {

using test::TemporaryTree;

class SpeechServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WaveOutput::instance();
        VXSpeecher::settings().outputPath = tree.path("msc/tts_sample.wav");
        tree.makeDirectory("msc");
    }
    // Waits for the speech worker to finish what it was given.
    static bool workerDone(double seconds = 10.0) {
        return test::pumpUntil([] { return !VXSpeecher::getInstance()->getPlaying(); }, seconds);
    }
    // The level of what the output holds from the given frame on.
    static double recordedLevel(size_t fromFrame) {
        const test::WaveRecording recording = test::readWave(test::WaveOutput::instance().file());
        return test::rms(recording.channel(0, fromFrame, recording.frames()));
    }
    static size_t recordedFrames() { return test::readWave(test::WaveOutput::instance().file()).frames(); }

    TemporaryTree tree;
};

uint32_t littleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

TEST_F(SpeechServicesTest, TheOfflineServiceFollowsItsCallSequence) {
    int error = -1;
    EXPECT_EQ(speech::speechSessionBegin("voice_name = xiaoyan", &error), nullptr);
    EXPECT_EQ(error, speech::speechNotLoggedIn);
    EXPECT_EQ(speech::speechLogin(nullptr, nullptr, "appid = 12345678X, work_dir = ."), speech::speechInvalidParameter);
    EXPECT_EQ(speech::speechLogin(nullptr, nullptr, "appid = ABCDEF01, work_dir = ."), speech::speechInvalidParameter);
    ASSERT_EQ(speech::speechLogin(nullptr, nullptr, "appid = 0a1b2c3d, work_dir = ."), speech::speechOk);
    EXPECT_EQ(speech::speechSessionBegin("volume = 150", &error), nullptr);
    EXPECT_EQ(error, speech::speechInvalidParameter);
    EXPECT_EQ(speech::speechSessionBegin("sample_rate = 8000", &error), nullptr);
    const char* session = speech::speechSessionBegin(VXSpeecher().sessionParameters().c_str(), &error);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(error, 0);
    const std::string id = session;
    unsigned int length = 0;
    int status = 0;
    EXPECT_EQ(speech::speechAudioGet(id.c_str(), &length, &status, &error), nullptr);  // no text yet
    EXPECT_NE(error, 0);
    const std::string text = "Hello from the offline voice.";
    ASSERT_EQ(speech::speechTextPut(id.c_str(), text.c_str(), unsigned(text.size()), nullptr), 0);
    size_t bytes = 0;
    int blocks = 0;
    do {
        const void* block = speech::speechAudioGet(id.c_str(), &length, &status, &error);
        ASSERT_EQ(error, 0);
        if (block) bytes += length, ++blocks;
        ASSERT_LT(blocks, 1000);
    } while (status != speech::speechAudioComplete);
    EXPECT_GT(blocks, 3);
    const double seconds = double(bytes) / (2.0 * speech::offlineSpeechSampleRate);
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(speech::speechSessionEnd(id.c_str(), "Normal"), 0);
    EXPECT_EQ(speech::speechSessionEnd(id.c_str(), "Normal"), speech::speechInvalidHandle);
    EXPECT_EQ(speech::speechAudioGet("session-unknown", &length, &status, &error), nullptr);
    EXPECT_EQ(error, speech::speechInvalidHandle);
    speech::speechLogout();
}

// The written file is a WAV of 16 kHz mono 16-bit with both sizes filled in;
// sox reads it and finds a plausible length.
TEST_F(SpeechServicesTest, SpeakingWritesAValidWaveFile) {
    VXSpeecher speecher;
    const int32_t id = speecher.speak("The quick brown fox jumps over the lazy dog.");
    EXPECT_GT(id, 0);
    const std::string bytes = test::readWholeFile(VXSpeecher::settings().outputPath);
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(littleEndian32(bytes, 4), 36 + littleEndian32(bytes, 40));
    EXPECT_EQ(littleEndian32(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(littleEndian32(bytes, 24), 16000u);
    const std::string info = tree.path("info.txt");
    ASSERT_EQ(test::runTool({"soxi", "-D", VXSpeecher::settings().outputPath}, info), 0);
    const double seconds = std::stod(test::readWholeFile(info));
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 8.0);
    ASSERT_EQ(test::runTool({"soxi", "-r", VXSpeecher::settings().outputPath}, info), 0);
    EXPECT_EQ(std::stoi(test::readWholeFile(info)), 16000);
    speecher.stop(id);
}

TEST_F(SpeechServicesTest, TheVoiceSelectorPicksOneOfTwoVoices) {
    const struct {
        int32_t value;
        const char* voice;
    } cases[] = {{0, "xiaoyan"}, {1, "xiaoyan"}, {2, "xiaofeng"}, {3, "xiaoyan"}, {-7, "xiaoyan"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.value);
        VXSpeecher speecher;
        speecher.setSpeecher(row.value);
        const std::string parameters = speecher.sessionParameters();
        EXPECT_NE(parameters.find(std::string("voice_name = ") + row.voice + ","), std::string::npos) << parameters;
        EXPECT_NE(parameters.find(std::string("res\\tts\\") + row.voice + ".jet"), std::string::npos);
    }
    VXSpeecher defaults;
    EXPECT_NE(defaults.sessionParameters().find("speed = 70, volume = 50, pitch = 50"), std::string::npos);
}

TEST_F(SpeechServicesTest, AMissingSpeechFolderIsReportedAndNothingPlays) {
    VXSpeecher::settings().outputPath = tree.path("absent/tts_sample.wav");
    VXSpeecher speecher;
    const int32_t before = speecher.getId();
    testing::internal::CaptureStdout();
    const int32_t id = speecher.speak("Nothing to hear.");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("open " + VXSpeecher::settings().outputPath + " error."), std::string::npos) << printed;
    EXPECT_EQ(id, before);
    EXPECT_FALSE(tree.exists("absent/tts_sample.wav"));
}

// SpeakStart returns at once, before the worker has spoken: the flag is up
// when it returns and stays up until the worker has spoken; then the id names
// the playing sound, which the output holds. A second request stops the first
// sentence.
TEST_F(SpeechServicesTest, SpeakStartSpeaksOnTheWorkerAndReplacesTheLastSentence) {
    VXSpeecher* speecher = VXSpeecher::getInstance();
    const size_t framesBefore = recordedFrames();
    speecher->SpeakStart("This is the first sentence, and it is a rather long one to listen to.");
    EXPECT_TRUE(speecher->getPlaying());
    ASSERT_TRUE(workerDone());
    const int32_t first = speecher->getId();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(speecher->isSpeaking(first));
    EXPECT_TRUE(test::pumpUntil([&] { return recordedLevel(framesBefore) > 0.005; })) << "the sentence was not heard";

    speecher->SpeakStart("Second.");
    EXPECT_FALSE(speecher->isSpeaking(first));
    ASSERT_TRUE(workerDone());
    const int32_t second = speecher->getId();
    EXPECT_GT(second, first);
    VXSpeecher::getInstance()->stop(second);
    EXPECT_FALSE(speecher->isSpeaking(second));
}

// A request queued while the worker still synthesizes the one before it
// stops that sentence when its own starts: a dialogue clicked through quickly
// never has two voices at once.
TEST_F(SpeechServicesTest, TwoQuickRequestsNeverSpeakOverEachOther) {
    VXSpeecher* speecher = VXSpeecher::getInstance();
    speecher->SpeakStart("This first sentence is a long one, and the player clicks past it straight away.");
    speecher->SpeakStart("Second.");
    ASSERT_TRUE(workerDone(30.0));
    const int32_t second = speecher->getId();
    ASSERT_GT(second, 1);
    // The player hands out ids one by one: the first sentence got the one before.
    EXPECT_FALSE(speecher->isSpeaking(second - 1));
    EXPECT_TRUE(speecher->isSpeaking(second));
    speecher->stop(second);
}

// The worker ends with the game's sound services: the sentence it speaks is
// finished, the one waiting behind it is never spoken, and the next request
// after the end starts the worker again.
TEST_F(SpeechServicesTest, TheWorkerEndsWithTheServicesAndStartsAgainOnTheNextRequest) {
    VXSpeecher* speecher = VXSpeecher::getInstance();
    speecher->SpeakStart("This sentence is spoken to its end while the services end.");
    speecher->SpeakStart("This one waits and is never spoken.");
    VXSpeecher::endWorker();
    EXPECT_FALSE(speecher->getPlaying());
    const int32_t last = speecher->getId();
    test::pumpFor(1.0);
    EXPECT_EQ(speecher->getId(), last);
    speecher->stop(last);
    speecher->SpeakStart("Again.");
    ASSERT_TRUE(workerDone());
    EXPECT_GT(speecher->getId(), last);
    speecher->stop(speecher->getId());
}

// A flood of requests is held to the worker's queue, and the singleton may be
// destroyed while the worker speaks with it.
TEST_F(SpeechServicesTest, RequestsAreBoundedAndDestroyIsSafeWhileSpeaking) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20; ++i) VXSpeecher::getInstance()->SpeakStart("Number " + std::to_string(i) + ".");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("speech request dropped"), std::string::npos);
    VXSpeecher::destroy();
    ASSERT_TRUE(workerDone(30.0));
    EXPECT_GT(VXSpeecher::getInstance()->getId(), 0);
    VXSpeecher::getInstance()->stop(VXSpeecher::getInstance()->getId());
}

TEST_F(SpeechServicesTest, ThePlayerFilesSoundsUnderGrowingIds) {
    VXAudioEngine::getInstance();
    const std::string tone = test::makeWav(tree, "tone", 16000, 1, 0.3, {"sine", "440"});
    QZAudio* player = QZAudio::getInstance();
    const int32_t first = VXAudioEngine::playMusic(tone, "tts", false);
    ASSERT_GT(first, 0);
    const auto firstGroup = player->findGroup("tts");
    VXAudioEngine::stop(first);
    EXPECT_FALSE(VXAudioEngine::isPlaying(first));
    EXPECT_EQ(VXAudioEngine::playMusic(tree.write("bad.wav", "RIFF????WAVEjunk"), "tts", false), 0);
    EXPECT_EQ(VXAudioEngine::playMusic(tree.path("missing.wav"), "tts", false), 0);
    const int32_t second = VXAudioEngine::playMusic(tone, "tts", false);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(VXAudioEngine::isPlaying(second));
    EXPECT_NE(player->findGroup("tts"), firstGroup);
    EXPECT_EQ(player->findGroup("tts")->name, "tts");

    VXAudioEngine::setSoundPosition(second, -10000.0f, 5.0f, -10000.0f);
    float x = 1, y = 1, z = 1;
    ASSERT_TRUE(player->soundPosition(second, &x, &y, &z));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(z, 0.0f);
    // A finished sound is retired by the next update.
    ASSERT_TRUE(test::pumpUntil([&] { return !VXAudioEngine::isPlaying(second); }));
    player->update();
    EXPECT_FALSE(player->soundPosition(second, &x, &y, &z));
}

TEST(SpeechPlayerFacadeTest, DoesNothingBeforeItExists) {
    if (VXAudioEngine::existingInstance() != nullptr) GTEST_SKIP() << "another test made the facade already";
    EXPECT_EQ(VXAudioEngine::playMusic("/nonexistent.wav", "tts", false), 0);
    EXPECT_FALSE(VXAudioEngine::isPlaying(1));
    VXAudioEngine::stop(1);
    VXAudioEngine::setSoundPosition(1, 0, 0, 0);
    EXPECT_EQ(VXAudioEngine::existingInstance(), nullptr);
}

TEST_F(SpeechServicesTest, TheSystemVoiceSpeaksStopsAndClamps) {
    SAPI5Helper helper;
    helper.speak("Not yet.");
    EXPECT_FALSE(helper.isSpeaking());
    helper.init();
    ASSERT_TRUE(helper.isInitialised());
    const size_t framesBefore = recordedFrames();
    helper.speak("This text is long enough to keep the voice busy for a couple of seconds at least.");
    EXPECT_TRUE(helper.isSpeaking());
    // Synthesis comes first; its sound reaches the output when it is done.
    EXPECT_TRUE(test::pumpUntil([&] { return recordedLevel(framesBefore) > 0.005; }, 20.0));
    EXPECT_TRUE(helper.isSpeaking());
    helper.stop();
    EXPECT_FALSE(helper.isSpeaking());
    helper.init();  // a second init keeps the voice
    EXPECT_TRUE(helper.isInitialised());

    std::unique_ptr<speech::SystemVoice> voice(speech::SystemVoice::create());
    ASSERT_TRUE(voice);
    const struct {
        int32_t rate;
        int32_t expected;
    } rates[] = {{25, 10}, {-25, -10}, {3, 3}};
    for (const auto& row : rates) {
        voice->setRate(row.rate);
        EXPECT_EQ(voice->getRate(), row.expected);
    }
    voice->setVolume(150);
    EXPECT_EQ(voice->getVolume(), 100);
}

// A stop that comes before the voice's thread has taken the text ends the
// speaking at once, as one that comes during synthesis ends it soon after.
TEST_F(SpeechServicesTest, AStopRightAfterSpeakEndsTheSpeaking) {
    std::unique_ptr<speech::SystemVoice> voice(speech::SystemVoice::create());
    ASSERT_TRUE(voice);
    for (int round = 0; round < 20; ++round) {
        voice->speak("A sentence that is stopped before it is heard.");
        voice->speak(std::string());
        EXPECT_TRUE(test::pumpUntil([&] { return !voice->isSpeaking(); }, 2.0)) << "round " << round;
    }
}

TEST(SystemVoiceLanguageTest, TheInterfaceLanguageIsALocaleName) {
    const struct {
        const char* lang;
        const char* expected;
    } cases[] = {{"de_DE.UTF-8", "de-DE"}, {"en_US.UTF-8", "en-US"}, {"C", "en-US"}, {"", "en-US"}, {"fr", "fr"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.lang);
        test::ScopedEnvironment all("LC_ALL", nullptr);
        test::ScopedEnvironment messages("LC_MESSAGES", nullptr);
        test::ScopedEnvironment lang("LANG", row.lang);
        EXPECT_EQ(SAPI5Helper().getUserUILanguage(), row.expected);
    }
}

// A program that ends while the worker synthesizes: the worker finishes that
// sentence during the exit and still reads the service's settings, which are
// made by the first request, after the worker, and so torn down before it.
// The worker holds at most eight requests: once nine are taken, it has begun
// the first, a text whose synthesis lasts well beyond the start of the exit.
// A handler registered before the worker exists runs after it has gone: by
// then the sentence lies in the file the settings name (settings torn down
// before the worker would have sent it elsewhere, or nowhere).
TEST(SpeechAtExit, AProgramEndingWhileTheWorkerSpeaksEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::WaveOutput::instance();
    TemporaryTree tree;
    tree.makeDirectory("msc");
    EXPECT_EXIT(
        {
            if (chdir(tree.path("").c_str()) != 0) std::exit(2);
            std::atexit([] {
                std::ifstream written("msc/tts_sample.wav", std::ios::binary | std::ios::ate);
                if (!written || written.tellg() <= 44) _exit(4);
            });
            std::string text;
            for (int i = 0; i < 40; ++i) text += "This sentence is spoken while the program ends. ";
            VXSpeecher::getInstance()->SpeakStart(text);
            int taken = 1;
            for (int attempt = 0; taken < 9; ++attempt) {
                if (attempt == 10000) std::exit(3);
                testing::internal::CaptureStdout();
                VXSpeecher::getInstance()->SpeakStart("Next.");
                const bool dropped = testing::internal::GetCapturedStdout().find("dropped") != std::string::npos;
                if (dropped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                taken += dropped ? 0 : 1;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("AddressSanitizer")))
        << "3: the worker never began the first request; 4: the sentence spoken during the exit was not written"
           " where the settings name";
}

} // namespace
} // namespace kestrel
