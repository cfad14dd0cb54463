// The game-audio engine and its game layer: banks of events, sounds and
// markers made by the test, posted events whose marker and end notifications
// reach the main thread in order and on time, what the output holds, states,
// switches and game parameters, results the game can rely on, file packages,
// and refused banks.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "game/gameaudio/GameAudioBank.h"
#include "game/gameaudio/GameAudioEngine.h"
#include "game/gameaudio/GameAudioFileLocator.h"
#include "game/gameaudio/VXWwiseEngine.h"
#include "tests/audio/AudioTestSupport.h"

namespace kestrel {
namespace {

using gameaudio::GameAudioEngine;
using test::TemporaryTree;
using Clock = std::chrono::steady_clock;

struct Notification {
    std::string object, function, argument;
    // Where the playing sound was when the engine reported this, and when,
    // both read on the engine's own thread: -1 once the sound has ended.
    int32_t positionMs;
    Clock::time_point at;
};

// Notifications go through the scheduler like the script dispatcher's, so
// they are seen on the main thread while the test pumps it.
class NotificationLog {
public:
    NotificationLog() {
        VXWwiseEngine::setScriptHandlerSink(
            [this](const std::string& object, const std::string& function, const std::string& argument) {
                int32_t position = -1;
                if (GameAudioEngine::get().getSourcePlayPosition(uint32_t(watched.load()), &position) != gameaudio::Success)
                    position = -1;
                const Clock::time_point at = Clock::now();
                engineScheduler()->postToEngineThread([this, object, function, argument, position, at] {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen.push_back({object, function, argument, position, at});
                });
            });
    }
    ~NotificationLog() { VXWwiseEngine::setScriptHandlerSink(nullptr); }
    // The playing id whose position each later report records.
    void watch(int32_t playingId) { watched = playingId; }
    std::vector<Notification> list() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    bool waitForEnd(const std::string& value, double timeout = 5.0) {
        return test::pumpUntil([&] { return endOf(value).has_value(); }, timeout);
    }
    // Seconds from `from` to when the engine reported the end of `value`.
    double secondsToEnd(const std::string& value, Clock::time_point from) {
        const std::optional<Notification> end = endOf(value);
        return end ? std::chrono::duration<double>(end->at - from).count() : -1.0;
    }
private:
    std::optional<Notification> endOf(const std::string& value) {
        for (const Notification& notification : list()) {
            if (notification.function == "CccToJSAK_EndOfEvent" && notification.argument == value) return notification;
        }
        return std::nullopt;
    }

    std::mutex mutex;
    std::vector<Notification> seen;
    std::atomic<int32_t> watched{-1};
};

class GameAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WaveOutput::instance();
        if (!engineScheduler()) setEngineScheduler(std::make_shared<Scheduler>());
        tree.makeDirectory("sounds");
        beat = test::makeSound(tree, "sounds/beat", ".ogg", 44100, 1, 0.6, {"sine", "440"});
        low = test::makeSound(tree, "sounds/low", ".ogg", 44100, 1, 0.3, {"sine", "330"});
        high = test::makeSound(tree, "sounds/high", ".ogg", 44100, 1, 0.3, {"sine", "660"});
        ASSERT_FALSE(beat.empty() || low.empty() || high.empty());
        tree.write("main.json", R"({
          "bank": "Main",
          "sounds": [
            {"name": "beat", "file": "sounds/beat.ogg", "markers": [{"label": "one", "time": 0.2}, {"label": "two", "time": 0.4}]},
            {"name": "low", "file": "sounds/low.ogg", "rtpc": "Loudness", "markers": [{"label": "low", "time": 0.05}]},
            {"name": "high", "file": "sounds/high.ogg", "markers": [{"label": "high", "time": 0.05}]},
            {"name": "hum", "file": "sounds/beat.ogg", "loop": true}
          ],
          "events": [
            {"name": "Play_Beat", "actions": [{"type": "play", "sound": "beat"}]},
            {"name": "Play_Step", "actions": [{"type": "play", "switch": "Surface", "sounds": {"Grass": "low", "Stone": "high"}}]},
            {"name": "Play_Music", "actions": [{"type": "play", "state": "Mood", "sounds": {"Calm": "low", "Battle": "high"}}]},
            {"name": "Play_Hum", "actions": [{"type": "play", "sound": "hum"}]},
            {"name": "Play_Late", "actions": [{"type": "play", "sound": "high", "delay": 0.3}]},
            {"name": "Stop_Hum", "actions": [{"type": "stop", "event": "Play_Hum"}]}
          ],
          "states": [{"group": "Mood", "states": ["Calm", "Battle"]}],
          "switches": [{"group": "Surface", "switches": ["Grass", "Stone"]}],
          "rtpcs": [{"name": "Loudness", "min": 0, "max": 100, "default": 100}],
          "triggers": [{"name": "Hit", "event": "Play_Beat"}]
        })");
        wwise = std::make_unique<VXWwiseEngine>();
        ASSERT_TRUE(wwise->init(tree.folder()));
    }
    void TearDown() override {
        if (wwise) wwise->uninit();
    }
    static std::vector<std::string> functionsAndArguments(const std::vector<Notification>& list) {
        std::vector<std::string> out;
        for (const Notification& notification : list) {
            out.push_back(notification.object + "." + notification.function + "(" + notification.argument + ")");
        }
        return out;
    }

    TemporaryTree tree;
    std::string beat, low, high;
    std::unique_ptr<VXWwiseEngine> wwise;
};

// A posted event reports its two markers and then its end, in order and near
// the times the bank gives, and the output holds its tone.
TEST_F(GameAudioTest, MarkersAndTheEndArriveInOrderAtTheirTimes) {
    NotificationLog log;
    const int32_t bank = wwise->loadBank("main.json");
    EXPECT_GT(bank, 0);
    wwise->registerGameObject(5, "hero");
    const size_t framesBefore = test::readWave(test::WaveOutput::instance().file()).frames();
    const int32_t playing = wwise->postEventFun("Play_Beat", 5, 7);
    ASSERT_GT(playing, 0);
    log.watch(playing);
    EXPECT_TRUE(test::pumpUntil([&] { return wwise->getSourcePosition(playing) >= 150; }, 5.0));
    ASSERT_TRUE(log.waitForEnd("7"));
    const std::vector<Notification> seen = log.list();
    EXPECT_EQ(functionsAndArguments(seen),
              (std::vector<std::string>{"CCToJsUtils.CccToJSAK_Marker(Play_Beat|7|one|)",
                                        "CCToJsUtils.CccToJSAK_Marker(Play_Beat|7|two|)",
                                        "CCToJsUtils.CccToJSAK_EndOfEvent(7)"}));
    ASSERT_EQ(seen.size(), 3u);
    // Each marker is reported once the sound has played up to it and before
    // the next one is due (the bank puts them at 0.2 s and 0.4 s of 0.6 s), and
    // the end once the sound is over, however late the test's own thread runs.
    EXPECT_GE(seen[0].positionMs, 200);
    EXPECT_LT(seen[0].positionMs, 400);
    EXPECT_GE(seen[1].positionMs, 400);
    EXPECT_LT(seen[1].positionMs, 600);
    EXPECT_EQ(seen[2].positionMs, -1);
    EXPECT_EQ(wwise->getSourcePosition(playing), -1);
    EXPECT_EQ(GameAudioEngine::get().playingInstanceCount(), 0u);

    test::pumpFor(0.1);
    const test::WaveRecording recording = test::readWave(test::WaveOutput::instance().file());
    const size_t start = test::firstLoudFrame(recording, framesBefore);
    ASSERT_LT(start + 20000, recording.frames());
    const auto window = recording.channel(0, start + 2000, start + 20000);
    EXPECT_NEAR(test::zeroCrossingFrequency(window, recording.rate), 440.0, 5.0);
    EXPECT_GT(test::toneMagnitude(window, 440, recording.rate), 0.2);
}

TEST_F(GameAudioTest, NotificationTextsCarryTheCallersNumber) {
    NotificationLog log;
    ASSERT_GT(wwise->loadBank("main.json"), 0);
    ASSERT_GT(wwise->postEventFun("Play_Beat", 0, 4294967295u), 0);
    ASSERT_TRUE(log.waitForEnd("-1"));
    EXPECT_EQ(log.list().front().argument, "Play_Beat|-1|one|");
    // A plain post reports nothing.
    ASSERT_GT(wwise->postEvent("Play_Step", 0), 0);
    test::pumpUntil([] { return GameAudioEngine::get().playingInstanceCount() == 0; });
    EXPECT_EQ(log.list().size(), 3u);
}

TEST_F(GameAudioTest, CountersAndRefusedPosts) {
    const int32_t first = wwise->loadBank("main.json");
    ASSERT_GT(first, 0);
    EXPECT_EQ(wwise->loadBank("missing.json"), 0);
    tree.write("second.json", R"({"bank": "Second", "events": [{"name": "Nothing", "actions": []}]})");
    EXPECT_EQ(wwise->loadBank("second.json"), first + 2);
    const uint32_t id = VXWwiseEngine::getGameObjectId();
    EXPECT_EQ(VXWwiseEngine::getGameObjectId(), id + 1);

    testing::internal::CaptureStdout();
    EXPECT_EQ(wwise->postEvent("No_Such_Event", 0), 0);
    EXPECT_EQ(wwise->postEventFun("Play_Beat", 999, 1), 0);  // not a registered game object
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("postEvent失败，错误码是0"), std::string::npos) << printed;
    EXPECT_EQ(wwise->GetIDFromString("Play_Beat"), wwise->GetIDFromString("play_beat"));
    EXPECT_NE(wwise->GetIDFromString("Play_Beat"), wwise->GetIDFromString("Play_Step"));
    // Removing every game object removes the default listener too.
    wwise->UnregisterAllGameObj();
    EXPECT_EQ(wwise->postEvent("Play_Beat", 0), 0);
}

// Switches choose per game object, states for everyone; each sound's marker
// tells which one played.
TEST_F(GameAudioTest, SwitchesAndStatesChooseTheSound) {
    NotificationLog log;
    ASSERT_GT(wwise->loadBank("main.json"), 0);
    wwise->registerGameObject(1, "left foot");
    wwise->registerGameObject(2, "right foot");
    EXPECT_EQ(wwise->setSwitch("Surface", "Grass", 1), 1);
    EXPECT_EQ(wwise->setSwitch("Surface", "Stone", 2), 1);
    EXPECT_EQ(wwise->setSwitch("Surface", "Lava", 2), gameaudio::IdNotFound);
    EXPECT_EQ(wwise->setState("Mood", "Battle"), 1);
    EXPECT_EQ(wwise->setState("Mood", "Sleepy"), gameaudio::IdNotFound);
    wwise->postEventFun("Play_Step", 1, 10);
    wwise->postEventFun("Play_Step", 2, 20);
    wwise->postEventFun("Play_Music", 1, 30);
    ASSERT_TRUE(log.waitForEnd("10") && log.waitForEnd("20") && log.waitForEnd("30"));
    std::vector<std::string> markers;
    for (const Notification& notification : log.list()) {
        if (notification.function == "CccToJSAK_Marker") markers.push_back(notification.argument);
    }
    std::sort(markers.begin(), markers.end());
    EXPECT_EQ(markers, (std::vector<std::string>{"Play_Music|30|high|", "Play_Step|10|low|", "Play_Step|20|high|"}));
}

// Game parameters, bus volumes and obstruction scale the sound's gain; the
// parameter call reports the engine's real result.
TEST_F(GameAudioTest, ParametersAndVolumesScaleTheGain) {
    ASSERT_GT(wwise->loadBank("main.json"), 0);
    wwise->registerGameObject(3, "radio");
    EXPECT_EQ(wwise->setSwitch("Surface", "Grass", 3), 1);
    const int32_t step = wwise->postEvent("Play_Step", 3);  // the low sound, scaled by Loudness
    ASSERT_GT(step, 0);
    EXPECT_FLOAT_EQ(GameAudioEngine::get().voiceGain(step), 1.0f);
    EXPECT_EQ(wwise->SetRTPCValue("Loudness", 50, 3), 1);
    EXPECT_FLOAT_EQ(GameAudioEngine::get().voiceGain(step), 0.5f);
    EXPECT_EQ(wwise->SetRTPCValue("NoSuchParameter", 50, 3), gameaudio::IdNotFound);
    EXPECT_EQ(wwise->SetRTPCValue("Loudness", 50, 77), gameaudio::IdNotFound);
    wwise->setGameObjectVolume(3, 0, 50);
    EXPECT_FLOAT_EQ(GameAudioEngine::get().voiceGain(step), 0.25f);
    wwise->setGameObjectVolume(3, 0, 250);
    EXPECT_FLOAT_EQ(GameAudioEngine::get().voiceGain(step), 1.25f);
    wwise->SetObjectObstructionAndOcclusion(3, 9, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(GameAudioEngine::get().voiceGain(step), 0.625f);
}

TEST_F(GameAudioTest, StopsPausesAndActions) {
    NotificationLog log;
    ASSERT_GT(wwise->loadBank("main.json"), 0);
    const int32_t hum = wwise->postEventFun("Play_Hum", 0, 1);
    ASSERT_GT(hum, 0);
    EXPECT_EQ(wwise->ExecuteActionOnEvent("Play_Hum", 3, 0, 0, 0), gameaudio::InvalidParameter);
    EXPECT_EQ(wwise->ExecuteActionOnEvent("Play_Hum", 0, 0, 0, 4), gameaudio::InvalidParameter);
    EXPECT_EQ(wwise->ExecuteActionOnEvent("Play_Hum", 1, 0, 0, 0), 1);
    test::pumpFor(0.7);
    EXPECT_EQ(GameAudioEngine::get().playingInstanceCount(), 1u);  // a looping sound only ends when stopped
    const uint64_t renders = GameAudioEngine::get().renderCount();
    EXPECT_EQ(wwise->ExecuteActionOnEvent("Play_Hum", 2, 0, 0, 2), 1);
    EXPECT_EQ(GameAudioEngine::get().renderCount(), renders + 1);
    // An event whose action stops another.
    wwise->postEvent("Stop_Hum", 0);
    ASSERT_TRUE(log.waitForEnd("1"));
    // A delayed sound that is stopped before it starts ends at once, before
    // its 0.3 s delay is up: its end comes before the first marker (at 0.2 s)
    // of a sound posted after the stop. The engine's thread reports both in
    // the order it saw them, however late the test's own thread runs.
    const int32_t late = wwise->postEventFun("Play_Late", 0, 2);
    wwise->stopEvent(uint32_t(late), 0);
    const int32_t beat = wwise->postEventFun("Play_Beat", 0, 4);
    ASSERT_GT(beat, 0);
    const std::string firstMarker = "CCToJsUtils.CccToJSAK_Marker(Play_Beat|4|one|)";
    ASSERT_TRUE(test::pumpUntil([&] {
        const std::vector<std::string> seen = functionsAndArguments(log.list());
        return std::find(seen.begin(), seen.end(), firstMarker) != seen.end();
    }));
    const std::vector<std::string> seen = functionsAndArguments(log.list());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), std::find(seen.begin(), seen.end(), firstMarker) + 1),
              (std::vector<std::string>{"CCToJsUtils.CccToJSAK_EndOfEvent(1)", "CCToJsUtils.CccToJSAK_EndOfEvent(2)",
                                        firstMarker}));
    wwise->stopEvent(uint32_t(beat), 0);
    ASSERT_TRUE(log.waitForEnd("4"));
    // A fade lowers the gain to nothing over the fade time, then ends the
    // event. The gain is the engine's own, worked out from the clock as it is
    // read, so times taken just before and after the reading bound it.
    const int32_t fading = wwise->postEventFun("Play_Hum", 0, 3);
    const float fullGain = GameAudioEngine::get().voiceGain(fading);
    ASSERT_GT(fullGain, 0.0f);
    const auto before = Clock::now();
    wwise->stopEvent(uint32_t(fading), 200);
    const auto after = Clock::now();
    // Half-way through (0.1 s after the stop at the earliest), read at once.
    ASSERT_TRUE(test::pumpUntil([&] { return Clock::now() - after >= std::chrono::milliseconds(100); }));
    const auto readFrom = Clock::now();
    const float fadedGain = GameAudioEngine::get().voiceGain(fading);
    const auto readTo = Clock::now();
    const auto fadeLeft = [&](Clock::time_point now, Clock::time_point fadeStart) {
        return float(std::max(0.0, 1.0 - std::chrono::duration<double>(now - fadeStart).count() / 0.2));
    };
    if (fadedGain >= 0.0f) {
        EXPECT_LE(fadedGain, fullGain * fadeLeft(readFrom, after) + 1e-4f);
        EXPECT_GE(fadedGain, fullGain * fadeLeft(readTo, before) - 1e-4f);
    } else {
        // A test thread that ran late found the voice gone: only once the fade was over.
        EXPECT_GE(readTo - before, std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(log.waitForEnd("3"));
    EXPECT_GE(log.secondsToEnd("3", before), 0.2);
    EXPECT_EQ(wwise->wwisePostTrigger("Hit", 0), 1);
    EXPECT_EQ(wwise->wwisePostTrigger("Miss", 0), gameaudio::IdNotFound);
}

// The engine holds a post's record only until its end is reported.
TEST_F(GameAudioTest, PostRecordsAreReleasedAfterTheEnd) {
    ASSERT_GT(wwise->loadBank("main.json"), 0);
    auto cookie = std::make_shared<WwiseEventCookie>();
    std::weak_ptr<WwiseEventCookie> watch = cookie;
    std::atomic<int> ends{0};
    GameAudioEngine::get().postEvent("Play_Step", 0, gameaudio::EndOfEvent,
                                     [&ends](gameaudio::CallbackFlags, const gameaudio::CallbackInfo&) { ++ends; },
                                     std::move(cookie));
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(test::pumpUntil([&] { return ends == 1; }));
    test::pumpFor(0.05);
    EXPECT_TRUE(watch.expired());
}

TEST_F(GameAudioTest, ListenerPositionKeepsOnlyTheHorizontalFront) {
    wwise->setListenerPosition(0, 0, 0, 1, 1, 0, 5, 5, 5);
    float orientation[6] = {};
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(std::vector<float>(orientation, orientation + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
}

// A failing start leaves nothing running; the base path stays in the list.
TEST(GameAudioStartTest, AFailedStartIsRolledBack) {
    test::WaveOutput::instance();
    TemporaryTree tree;
    VXWwiseEngine wwise;
    EXPECT_FALSE(wwise.init(tree.path("not-a-folder")));
    EXPECT_FALSE(GameAudioEngine::get().isInitialised());
    ASSERT_EQ(wwise.files().basePaths().size(), 1u);
    EXPECT_EQ(wwise.SetBasePath(tree.path("still-missing")), gameaudio::FileNotFound);
    EXPECT_EQ(wwise.SetBasePath(tree.folder()), 1);
    EXPECT_EQ(wwise.files().basePaths().front(), tree.root());
    EXPECT_EQ(wwise.files().addBasePath(std::string(250, 'x')), gameaudio::InvalidParameter);
    ASSERT_TRUE(wwise.init(tree.folder()));
    EXPECT_TRUE(GameAudioEngine::get().isInitialised());
    EXPECT_FALSE(wwise.init(tree.folder()));  // already running
    wwise.uninit();
    EXPECT_FALSE(GameAudioEngine::get().isInitialised());
}

// Deleting the object whose file access a running engine uses ends the engine
// first; another object's engine is left alone.
TEST(GameAudioStartTest, DestroyingTheOwnerWhileRunningIsSafe) {
    test::WaveOutput::instance();
    TemporaryTree tree;
    auto owner = std::make_unique<VXWwiseEngine>();
    ASSERT_TRUE(owner->init(tree.folder()));
    { VXWwiseEngine other; }
    EXPECT_TRUE(GameAudioEngine::get().isInitialised());
    owner.reset();
    EXPECT_FALSE(GameAudioEngine::get().isInitialised());
    EXPECT_EQ(GameAudioEngine::get().loadBank("anything.json", nullptr), gameaudio::NotInitialised);
}

void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

TEST_F(GameAudioTest, FilePackagesServeBanksAndSounds) {
    NotificationLog log;
    writeZip(tree.path("packed.zip"),
             {{"packed.json", R"({"sounds": [{"name": "p", "file": "p.ogg", "markers": [{"label": "packed", "time": 0.0}]}],
                                 "events": [{"name": "Play_Packed", "actions": [{"type": "play", "sound": "p"}]}]})"},
              {"p.ogg", test::readWholeFile(low)}});
    writeZip(tree.path("evil.zip"), {{"../outside.json", "{}"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(wwise->loadFilePackage("missing.zip"), 0u);
    EXPECT_EQ(wwise->loadFilePackage("evil.zip"), 0u);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("加载文件包时出错"), std::string::npos);
    const uint32_t package = wwise->loadFilePackage("packed.zip");
    ASSERT_GT(package, 0u);
    EXPECT_GT(wwise->loadBank("packed.json"), 0);
    wwise->postEventFun("Play_Packed", 0, 5);
    ASSERT_TRUE(log.waitForEnd("5"));
    EXPECT_EQ(log.list().front().argument, "Play_Packed|5|packed|");
    wwise->unloadFilePackage(package);
    testing::internal::CaptureStdout();
    wwise->unloadFilePackage(package);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("卸载pck文件时出错"), std::string::npos);
}

TEST(SoundBankTest, BadBanksAreRefusedWithTheReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{\"sounds\": [", "not JSON"},
        {"[]", "not an object"},
        {R"({"sounds": [{"name": "a", "file": "../a.ogg"}]})", "not inside the bank's folder"},
        {R"({"sounds": [{"name": "a", "file": "/etc/a.ogg"}]})", "not inside the bank's folder"},
        {R"({"sounds": [{"name": "a", "file": "a.ogg", "markers": [{"label": "m", "time": -1}]}]})", "negative time"},
        {R"({"sounds": [{"name": "a", "file": "a.ogg"}, {"name": "a", "file": "b.ogg"}]})", "used twice"},
        {R"({"events": [{"name": "e", "actions": [{"type": "play", "sound": "ghost"}]}]})", "unknown sound ghost"},
        {R"({"events": [{"name": "e", "actions": [{"type": "explode"}]}]})", "unknown action type"},
        {R"({"events": [{"name": "e", "actions": [{"type": "play", "sound": "a", "delay": "soon"}]}]})", "not a number"},
        {R"({"rtpcs": [{"name": "r", "min": 5, "max": 5}]})", "max is not above min"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        gameaudio::SoundBank bank;
        std::string error;
        EXPECT_FALSE(gameaudio::parseSoundBank(row.text, "/banks/", &bank, &error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
    gameaudio::SoundBank bank;
    std::string error;
    ASSERT_TRUE(gameaudio::parseSoundBank(R"({"sounds": [{"name": "a", "file": "sub/a.ogg", "volume": 0.5}]})",
                                          "/banks/", &bank, &error))
        << error;
    EXPECT_EQ(bank.sounds.at("a").file, "/banks/sub/a.ogg");
    EXPECT_EQ(bank.sounds.at("a").volume, 0.5f);
}

} // namespace
} // namespace kestrel
