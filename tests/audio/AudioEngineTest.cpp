// The front end's books: instance states, limits, volumes, enabling, preload,
// uncache, finish callbacks, end and restart, and the audio profiles.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/AudioEngine.h"
#include "core/Log.h"

namespace kestrel {
namespace {

using test::TemporaryTree;

using EngineLogCapture = test::LogCapture<LogSink>;

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        shortSound = test::makeSound(tree, "short", ".ogg", 44100, 1, 0.15, {"sine", "440"});
        longSound = test::makeSound(tree, "long", ".ogg", 22050, 1, 3.0, {"sine", "440"});
        ASSERT_FALSE(shortSound.empty());
        ASSERT_FALSE(longSound.empty());
    }
    void TearDown() override {
        AudioEngine::end();
        AudioEngine::setEnabled(true);
        AudioEngine::setMaxAudioInstance(32);
    }
    static bool started(int id) {
        return test::pumpUntil([id] { return AudioEngine::getState(id) == int(AudioInstanceState::Playing); });
    }
    // Lets a looping sound that plays end while no frame runs, and waits until
    // its source has stopped. Set near its end, a playing source reads at
    // least that time, and a stopped one reads 0.
    static bool endsWithoutAFrame(int id) {
        AudioEngine::setLoop(id, false);
        if (!AudioEngine::setCurrentTime(id, 0.1f)) return false;
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (AudioEngine::getCurrentTime(id) != 0.0f) {
            if (std::chrono::steady_clock::now() > guard) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TemporaryTree tree;
    std::string shortSound, longSound;
};

TEST_F(AudioEngineTest, InstancesMoveThroughTheirStates) {
    EXPECT_EQ(AudioEngine::getState(12345), -1);
    const int id = AudioEngine::play2d(longSound, false, 1.5f);
    ASSERT_GE(id, 0);
    // Before the back end reports the start, the instance is Starting and
    // reports no duration or time, and a pause does nothing.
    EXPECT_EQ(AudioEngine::getState(id), int(AudioInstanceState::Starting));
    EXPECT_EQ(AudioEngine::getDuration(id), -1.0f);
    EXPECT_EQ(AudioEngine::getCurrentTime(id), 0.0f);
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, 1.0f));
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), int(AudioInstanceState::Starting));
    EXPECT_EQ(AudioEngine::getVolume(id), 1.0f);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 1);
    ASSERT_TRUE(started(id));
    EXPECT_NEAR(AudioEngine::getDuration(id), 3.0f, 0.01f);
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), int(AudioInstanceState::Paused));
    AudioEngine::resume(id);
    EXPECT_EQ(AudioEngine::getState(id), int(AudioInstanceState::Playing));
    ASSERT_TRUE(AudioEngine::setCurrentTime(id, 2.0f));
    EXPECT_NEAR(AudioEngine::getCurrentTime(id), 2.0f, 0.1f);
    AudioEngine::setVolume(id, -0.2f);
    EXPECT_EQ(AudioEngine::getVolume(id), 0.0f);
    AudioEngine::setLoop(id, true);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    AudioEngine::stop(id);
    EXPECT_EQ(AudioEngine::getState(id), -1);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    EXPECT_EQ(AudioEngine::getVolume(id), 0.0f);
    EXPECT_FALSE(AudioEngine::isLoop(id));
}

TEST_F(AudioEngineTest, MissingFilesAndADisabledEnginePlayNothing) {
    EXPECT_EQ(AudioEngine::play2d(tree.path("missing.ogg")), -1);
    int answers = 0;
    bool answer = true;
    AudioEngine::preload(tree.path("missing.ogg"), [&](bool ok) { ++answers, answer = ok; });
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(answer);

    const int id = AudioEngine::play2d(longSound);
    ASSERT_GE(id, 0);
    AudioEngine::setEnabled(false);
    EXPECT_EQ(AudioEngine::getState(id), -1);
    EXPECT_EQ(AudioEngine::play2d(shortSound), -1);
    answer = true;
    AudioEngine::preload(shortSound, [&](bool ok) { ++answers, answer = ok; });
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(answer);
    AudioEngine::setEnabled(true);
    EXPECT_GE(AudioEngine::play2d(shortSound), 0);
}

TEST_F(AudioEngineTest, PreloadAnswersOnTheEngineThread) {
    int answers = 0;
    bool answer = false;
    // A decode that ends before the callback is added answers at once; a
    // slower one from the posted work of a later frame. Either is this thread.
    const std::thread::id engineThread = std::this_thread::get_id();
    bool otherThread = false;
    AudioEngine::preload(shortSound, [&](bool ok) {
        ++answers, answer = ok;
        otherThread = otherThread || std::this_thread::get_id() != engineThread;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return answers == 1; }));
    EXPECT_TRUE(answer);
    EXPECT_FALSE(otherThread);
    // Loaded already: the answer comes at once.
    AudioEngine::preload(shortSound, [&](bool ok) { ++answers, answer = ok; });
    EXPECT_EQ(answers, 2);
    // A file that exists but cannot be decoded answers false.
    const std::string broken = tree.write("broken.ogg", std::string(3000, 'z'));
    AudioEngine::preload(broken, [&](bool ok) { ++answers, answer = ok; });
    ASSERT_TRUE(test::pumpUntil([&] { return answers == 3; }));
    EXPECT_FALSE(answer);
    // getDurationFromFile starts loading a new path and knows it later.
    EXPECT_EQ(AudioEngine::getDurationFromFile(longSound), -1.0f);
    EXPECT_TRUE(test::pumpUntil([&] { return AudioEngine::getDurationFromFile(longSound) > 2.9f; }));
}

TEST_F(AudioEngineTest, TheThirtyThirdSoundIsRefused) {
    EngineLogCapture log(setLogSink);
    std::vector<int> ids;
    for (int i = 0; i < 32; ++i) ids.push_back(AudioEngine::play2d(longSound, true, 0.01f));
    for (int id : ids) EXPECT_GE(id, 0);
    EXPECT_EQ(AudioEngine::play2d(longSound), -1);
    EXPECT_NE(log.lines().find("Fail to play " + longSound + " cause by limited max instance of AudioEngine"),
              std::string::npos);
    AudioEngine::stop(ids[5]);
    const int again = AudioEngine::play2d(longSound);
    EXPECT_GE(again, 0);
    for (int id : ids) EXPECT_NE(again, id);

    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(0));
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(33));
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 32);
    // Lowering the limit stops nothing, but refuses new plays.
    EXPECT_TRUE(AudioEngine::setMaxAudioInstance(4));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 32);
    EXPECT_EQ(AudioEngine::play2d(shortSound), -1);
}

// The finish callback runs on the engine thread after the instance left the
// books, with the id and the path exactly as given to play2d, and what it
// holds is released as soon as it has run.
TEST_F(AudioEngineTest, FinishCallbacksRunOnceAndLetGo) {
    const int id = AudioEngine::play2d(shortSound);
    ASSERT_GE(id, 0);
    auto held = std::make_shared<int>(7);
    int calls = 0, stateInside = 0, countInside = -1;
    std::string pathInside;
    AudioEngine::setFinishCallback(id, [&, held](int finished, const std::string& path) {
        ++calls;
        stateInside = AudioEngine::getState(finished);
        countInside = AudioEngine::getPlayingAudioCount();
        pathInside = path;
    });
    std::weak_ptr<int> watch = held;
    held.reset();
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(test::pumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(stateInside, -1);
    EXPECT_EQ(countInside, 0);
    EXPECT_EQ(pathInside, shortSound);
    EXPECT_TRUE(watch.expired());
    test::pumpFor(0.1);
    EXPECT_EQ(calls, 1);
    // A callback for an id without a record is dropped at once.
    auto other = std::make_shared<int>(1);
    std::weak_ptr<int> otherWatch = other;
    AudioEngine::setFinishCallback(id, [other](int, const std::string&) {});
    other.reset();
    EXPECT_TRUE(otherWatch.expired());
}

// A finish callback that ends the engine (a game quitting when its last sound
// ends) runs while the back end still walks its players: the back end goes
// when the walk is done, and the next play starts a new one.
TEST_F(AudioEngineTest, EndingTheEngineFromAFinishCallbackIsSafe) {
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(AudioEngine::play2d(shortSound));
    for (int id : ids) ASSERT_GE(id, 0);
    int calls = 0;
    for (int id : ids) {
        AudioEngine::setFinishCallback(id, [&calls](int, const std::string&) {
            ++calls;
            AudioEngine::end();
        });
    }
    ASSERT_TRUE(test::pumpUntil([&] { return calls > 0; }));
    test::pumpFor(0.2);
    // The first callback ended the engine; the others' sounds went with it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    const int again = AudioEngine::play2d(shortSound);
    EXPECT_GE(again, 0);
    EXPECT_TRUE(started(again));
}

// A frame long enough for the back end's timer to fire several times (a game
// that stalled): the finish callback of the first sound ends the engine and
// plays again. The ended back end is gone once its update returns; its timer
// fires no more, and the new engine plays the new sound to its end.
TEST_F(AudioEngineTest, EndingAndRestartingFromAFinishCallbackInALongFrame) {
    const int id = AudioEngine::play2d(shortSound, true);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(started(id));
    int restarted = AudioEngine::invalidAudioId;
    std::vector<std::string> heard;
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) {
        heard.push_back("first");
        AudioEngine::end();
        restarted = AudioEngine::play2d(shortSound);
        AudioEngine::setFinishCallback(restarted, [&](int, const std::string&) { heard.push_back("again"); });
    });
    // The sound ends while no frame runs; then one frame of half a second.
    ASSERT_TRUE(endsWithoutAFrame(id));
    engineScheduler()->advance(0.5f);
    ASSERT_EQ(heard, std::vector<std::string>{"first"});
    ASSERT_GE(restarted, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), "again");
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST_F(AudioEngineTest, UncacheStopsEveryInstanceOfThePathWithoutCallbacks) {
    const int first = AudioEngine::play2d(longSound);
    const int second = AudioEngine::play2d(longSound);
    const int other = AudioEngine::play2d(shortSound, true);
    int callbacks = 0;
    AudioEngine::setFinishCallback(first, [&](int, const std::string&) { ++callbacks; });
    AudioEngine::setFinishCallback(second, [&](int, const std::string&) { ++callbacks; });
    ASSERT_TRUE(started(first) && started(second));
    AudioEngine::uncache(longSound);
    EXPECT_EQ(AudioEngine::getState(first), -1);
    EXPECT_EQ(AudioEngine::getState(second), -1);
    EXPECT_NE(AudioEngine::getState(other), -1);
    test::pumpFor(0.1);
    EXPECT_EQ(callbacks, 0);
    // The cached data is gone: the duration has to be loaded again.
    EXPECT_EQ(AudioEngine::getDurationFromFile(longSound), -1.0f);
}

// Uncaching stops the path's sounds and nothing else: a sound that ended
// meanwhile, before a frame let the back end see it, is told in a later frame,
// not in the middle of the uncache. Its callback may then end the engine or
// play the uncached file again (before, either ran inside the uncache's loop:
// the next stop went to an ended back end, or the new sound's record kept a
// path the uncache then erased).
TEST_F(AudioEngineTest, UncacheRunsNoOtherSoundsFinishCallback) {
    enum class Then { EndTheEngine, PlayTheFileAgain };
    for (Then then : {Then::EndTheEngine, Then::PlayTheFileAgain}) {
        SCOPED_TRACE(then == Then::EndTheEngine ? "end the engine" : "play the file again");
        const int first = AudioEngine::play2d(longSound);
        const int second = AudioEngine::play2d(longSound);
        const int ended = AudioEngine::play2d(shortSound, true);
        ASSERT_TRUE(started(first) && started(second) && started(ended));
        bool insideUncache = false, toldInside = false;
        int calls = 0, replayed = AudioEngine::invalidAudioId;
        std::string replayedPath;
        AudioEngine::setFinishCallback(ended, [&](int, const std::string&) {
            ++calls;
            toldInside = insideUncache;
            if (then == Then::EndTheEngine) {
                AudioEngine::end();
                return;
            }
            replayed = AudioEngine::play2d(longSound, false, 0.1f);
            AudioEngine::setFinishCallback(replayed, [&](int, const std::string& path) { replayedPath = path; });
        });
        // The short sound ends while no frame runs.
        ASSERT_TRUE(endsWithoutAFrame(ended));
        insideUncache = true;
        AudioEngine::uncache(longSound);
        insideUncache = false;
        EXPECT_EQ(AudioEngine::getState(first), -1);
        EXPECT_EQ(AudioEngine::getState(second), -1);
        ASSERT_TRUE(test::pumpUntil([&] { return calls == 1; }));
        EXPECT_FALSE(toldInside);
        if (then == Then::PlayTheFileAgain) {
            ASSERT_GE(replayed, 0);
            AudioEngine::setCurrentTime(replayed, 2.9f);
            ASSERT_TRUE(test::pumpUntil([&] { return !replayedPath.empty(); }));
            EXPECT_EQ(replayedPath, longSound);
        }
        AudioEngine::end();
    }
}

TEST_F(AudioEngineTest, EndThenPlayStartsAgainWithTheSameLimits) {
    ASSERT_TRUE(AudioEngine::setMaxAudioInstance(3));
    const int before = AudioEngine::play2d(longSound);
    ASSERT_GE(before, 0);
    AudioEngine::end();
    EXPECT_EQ(AudioEngine::getState(before), -1);
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 3);
    const int after = AudioEngine::play2d(longSound);
    ASSERT_GE(after, 0);
    EXPECT_TRUE(started(after));
    AudioEngine::end();
    AudioEngine::end();  // twice is harmless
}

// Profiles: per-name instance limits and minimum delays, shared by name, the
// default profile, and what survives the end of the engine.
TEST_F(AudioEngineTest, ProfilesLimitInstancesAndDelays) {
    EngineLogCapture log(setLogSink);
    AudioProfile twice;
    twice.name = "twice";
    twice.maxInstances = 2;
    EXPECT_EQ(AudioEngine::getProfile("twice"), nullptr);
    const int a = AudioEngine::play2d(longSound, false, 1.0f, &twice);
    const int b = AudioEngine::play2d(longSound, false, 1.0f, &twice);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(AudioEngine::play2d(longSound, false, 1.0f, &twice), -1);
    EXPECT_NE(log.lines().find("cause by limited max instance of AudioProfile"), std::string::npos);
    ASSERT_NE(AudioEngine::getProfile("twice"), nullptr);
    EXPECT_EQ(AudioEngine::getProfile("twice")->maxInstances, 2u);
    EXPECT_EQ(AudioEngine::getProfile(a), AudioEngine::getProfile("twice"));
    AudioEngine::stop(a);
    EXPECT_GE(AudioEngine::play2d(longSound, false, 1.0f, &twice), 0);

    // Another object with the same name shares the record; its limits apply.
    AudioProfile sameName = twice;
    sameName.maxInstances = 5;
    EXPECT_GE(AudioEngine::play2d(longSound, false, 1.0f, &sameName), 0);
    EXPECT_EQ(AudioEngine::getProfile("twice")->maxInstances, 5u);

    // A play refused by the engine-wide limit still records its profile name.
    ASSERT_TRUE(AudioEngine::setMaxAudioInstance(AudioEngine::getPlayingAudioCount()));
    AudioProfile refused;
    refused.name = "refused";
    EXPECT_EQ(AudioEngine::play2d(longSound, false, 1.0f, &refused), -1);
    EXPECT_NE(AudioEngine::getProfile("refused"), nullptr);
}

TEST_F(AudioEngineTest, ProfileMinimumDelay) {
    EngineLogCapture log(setLogSink);
    AudioProfile spaced;
    spaced.name = "spaced";
    spaced.minDelay = 0.5;
    // The engine reads the wall clock: the refused play comes 0.1 s after the
    // accepted one, well inside the delay even on a loaded machine.
    ASSERT_GE(AudioEngine::play2d(shortSound, false, 1.0f, &spaced), 0);
    test::pumpFor(0.1);
    EXPECT_EQ(AudioEngine::play2d(shortSound, false, 1.0f, &spaced), -1);
    EXPECT_NE(log.lines().find("cause by limited minimum delay"), std::string::npos);
    test::pumpFor(0.45);  // 0.55 s after the accepted play; the refused one moved nothing
    EXPECT_GE(AudioEngine::play2d(shortSound, false, 1.0f, &spaced), 0);

    AudioProfile tiny;
    tiny.name = "tiny";
    tiny.minDelay = 0.00005;
    EXPECT_GE(AudioEngine::play2d(shortSound, false, 1.0f, &tiny), 0);
    EXPECT_GE(AudioEngine::play2d(shortSound, false, 1.0f, &tiny), 0);
}

TEST_F(AudioEngineTest, TheDefaultProfileAppliesToPlaysWithoutOne) {
    EXPECT_GE(AudioEngine::play2d(longSound), 0);  // no default record yet: not counted
    AudioProfile* defaults = AudioEngine::getDefaultProfile();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(AudioEngine::getDefaultProfile(), defaults);
    defaults->maxInstances = 1;
    const int first = AudioEngine::play2d(longSound);
    ASSERT_GE(first, 0);
    EXPECT_EQ(AudioEngine::play2d(longSound), -1);
    EXPECT_EQ(AudioEngine::play2d(longSound, false, 1.0f, defaults), -1);
    EXPECT_EQ(AudioEngine::getProfile(first), defaults);
    AudioEngine::end();
    AudioProfile* fresh = AudioEngine::getDefaultProfile();
    EXPECT_EQ(fresh->maxInstances, 0u);
    EXPECT_EQ(fresh->minDelay, 0.0);
    EXPECT_GE(AudioEngine::play2d(longSound), 0);
    EXPECT_GE(AudioEngine::play2d(longSound), 0);
}

} // namespace
} // namespace kestrel
