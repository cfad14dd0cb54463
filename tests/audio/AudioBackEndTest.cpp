// The back end, its sound caches and players, and the decoding workers, below
// the front end: ids, the update timer, failed caches, cache layouts, caches
// destroyed with their decoding task queued or dropped, and the worker pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "AudioTestSupport.h"
#include "audio/AudioCache.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineImpl.h"
#include "audio/AudioPlayer.h"
#include "audio/OpenALDevice.h"

namespace kestrel {
namespace {

using test::TemporaryTree;

// Runs the step on a thread of its own and answers whether it ended within a
// guard of a few seconds: a step that hangs fails the test instead of holding
// up the run (its thread is left behind).
bool endsWithoutHanging(std::function<void()> step) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> endedFuture = ended->get_future();
    std::thread([step = std::move(step), ended] {
        step();
        ended->set_value();
    }).detach();
    return endedFuture.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

class AudioBackEndTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenALDevice::acquire()); }
    void TearDown() override {
        AudioEngine::end();
        OpenALDevice::release();
    }
    TemporaryTree tree;
};

TEST_F(AudioBackEndTest, IdsCountUpAndTheTimerRunsOnlyWithPlayers) {
    ASSERT_TRUE(AudioEngine::lazyInit());  // the workers that decode for the back end
    const std::string path = test::makeSound(tree, "blip", ".ogg", 44100, 1, 0.1, {"sine", "440"});
    AudioEngineImpl backEnd;
    ASSERT_TRUE(backEnd.init());
    EXPECT_FALSE(backEnd.isTimerScheduled());
    EXPECT_EQ(backEnd.play2d(path, false, 1.0f), 0);
    EXPECT_TRUE(backEnd.isTimerScheduled());
    EXPECT_EQ(backEnd.play2d(path, false, 1.0f), 1);
    ASSERT_TRUE(test::pumpUntil([&] { return backEnd.playerCount() == 0; }));
    EXPECT_FALSE(backEnd.isTimerScheduled());
    EXPECT_FALSE(engineScheduler()->isScheduled("AudioEngine", &backEnd));
    EXPECT_EQ(backEnd.play2d(path, false, 1.0f), 2);
    EXPECT_TRUE(engineScheduler()->isScheduled("AudioEngine", &backEnd));
    backEnd.stopAll();
    EXPECT_EQ(backEnd.playerCount(), 0u);
}

TEST_F(AudioBackEndTest, AllThirtyTwoSourcesInUseRefuseTheNextPlay) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    const std::string path = test::makeSound(tree, "hum", ".ogg", 22050, 1, 1.0, {"sine", "100"});
    AudioEngineImpl backEnd;
    ASSERT_TRUE(backEnd.init());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(backEnd.play2d(path, true, 0.01f), i);
    EXPECT_EQ(backEnd.play2d(path, true, 0.01f), -1);
    backEnd.stop(7);
    EXPECT_EQ(backEnd.play2d(path, true, 0.01f), 32);
    backEnd.stopAll();
}

// A file that failed to load keeps its failed cache: each play gets a new id
// whose player the next update retires without a finish callback.
TEST_F(AudioBackEndTest, FailedFilesAreRetiredWithoutCallbacks) {
    ASSERT_TRUE(AudioEngine::lazyInit());
    const std::string broken = tree.write("broken.mp3", std::string(500, '\0'));
    AudioEngineImpl backEnd;
    ASSERT_TRUE(backEnd.init());
    int callbacks = 0;
    for (int round = 0; round < 2; ++round) {
        const int id = backEnd.play2d(broken, false, 1.0f);
        EXPECT_EQ(id, round);
        backEnd.setFinishCallback(id, [&](int, const std::string&) { ++callbacks; });
        ASSERT_TRUE(test::pumpUntil([&] { return backEnd.playerCount() == 0; }));
    }
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(backEnd.getDuration(0), -1.0f);
    EXPECT_EQ(backEnd.getCurrentTime(0), 0.0f);
    EXPECT_FALSE(backEnd.setCurrentTime(0, 0.0f));
    EXPECT_FALSE(backEnd.pause(0));
}

AudioCache* loadCache(AudioCache& cache, const std::string& path) {
    cache.setFilePath(path);
    cache.readDataTask(cache.getId());
    return &cache;
}

// Up to 1 MiB of PCM is decoded whole into one buffer; more streams from three
// 0.1 s buffers.
TEST_F(AudioBackEndTest, CachesHoldShortSoundsWholeAndStreamLongOnes) {
    const std::string mono = test::makeSound(tree, "mono10", ".ogg", 44100, 1, 10.0, {"sine", "440"});
    const std::string stereo = test::makeSound(tree, "stereo10", ".mp3", 44100, 2, 10.0, {"sine", "440", "sine", "550"});
    AudioCache whole;
    loadCache(whole, mono);
    EXPECT_EQ(whole.getState(), AudioCache::READY);
    EXPECT_EQ(whole.getFormat(), AL_FORMAT_MONO16);
    EXPECT_EQ(whole.getStreamBufferFrames(), 0u);
    EXPECT_EQ(whole.getTotalFrames(), 441000u);
    EXPECT_EQ(whole.getFramesRead(), 441000u);
    EXPECT_NEAR(whole.getDuration(), 10.0f, 0.001f);
    EXPECT_TRUE(alIsBuffer(whole.getBufferId()));

    AudioCache streamed;
    loadCache(streamed, stereo);
    EXPECT_EQ(streamed.getState(), AudioCache::READY);
    EXPECT_EQ(streamed.getFormat(), AL_FORMAT_STEREO16);
    EXPECT_EQ(streamed.getStreamBufferFrames(), 4410u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(streamed.getStreamBufferSize(i), 17640);
    EXPECT_EQ(streamed.getBufferId(), AudioCache::noBuffer);
    const std::vector<int16_t> reference = test::referenceDecode(tree, stereo);
    ASSERT_GE(reference.size(), 3u * 8820u);
    EXPECT_EQ(0, std::memcmp(streamed.getStreamBuffer(2), reference.data() + 2 * 8820, 17640));
}

TEST_F(AudioBackEndTest, CachesOfUnplayableFilesFail) {
    int calls = 0;
    AudioCache wav;
    wav.addPlayCallback([&] { ++calls; });
    loadCache(wav, test::makeWav(tree, "plain", 44100, 1, 0.1, {"sine", "440"}));
    EXPECT_EQ(wav.getState(), AudioCache::FAILED);
    EXPECT_EQ(calls, 1);  // play callbacks still run
    EXPECT_EQ(wav.getBufferId(), AudioCache::noBuffer);
    bool answer = true;
    wav.addLoadCallback([&](bool ok) { answer = ok; });
    EXPECT_FALSE(answer);
    // On a finished cache a play callback runs before addPlayCallback returns.
    wav.addPlayCallback([&] { ++calls; });
    EXPECT_EQ(calls, 2);

    // A player of a failed cache refuses to start and marks itself for removal.
    AudioPlayer player;
    player.setCache(&wav);
    EXPECT_FALSE(player.play2d());
    EXPECT_TRUE(player.isRemovedByEngine());
    player.destroy();
    player.destroy();
    EXPECT_FALSE(player.setTime(0.0f));
}

// The back end's own preload queues the decoding on the front end's workers.
// A cache destroyed while that task is still queued makes the task skip its
// work; one whose task was dropped unrun (the workers ended first) does not
// wait for it at all.
TEST_F(AudioBackEndTest, DestroyedCachesNeverWaitForTasksThatWillNotRun) {
    const std::string path = test::makeSound(tree, "queued", ".ogg", 44100, 1, 0.2, {"sine", "440"});
    // Holds every audio worker until released, so that what is queued next waits.
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> opened = release.get_future().share();
        void hold() {
            ASSERT_TRUE(AudioEngine::lazyInit());
            for (int i = 0; i < 4; ++i) AudioEngine::queueBackgroundTask([opened = opened] { opened.wait(); });
        }
    };
    {
        Gate gate;
        gate.hold();
        AudioEngineImpl backEnd;
        ASSERT_TRUE(backEnd.init());
        AudioCache* cache = backEnd.preload(path, nullptr);
        ASSERT_NE(cache, nullptr);
        const AudioCache::DestroyedFlag destroyed = cache->getDestroyedFlag();
        auto uncaching = std::async(std::launch::async, [&] { backEnd.uncache(path); });
        // Once the cache's destruction has begun it waits for its task, which
        // the gate holds in the queue.
        EXPECT_TRUE(test::pumpUntil([&] { return destroyed->load(); }));
        EXPECT_EQ(uncaching.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        gate.release.set_value();
        ASSERT_EQ(uncaching.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // The cache is gone: the path starts afresh.
        EXPECT_EQ(backEnd.getDurationFromFile(path), AudioEngine::timeUnknown);
        AudioEngine::end();
    }
    {
        Gate gate;
        gate.hold();
        auto backEnd = std::make_unique<AudioEngineImpl>();
        ASSERT_TRUE(backEnd->init());
        ASSERT_NE(backEnd->preload(path, nullptr), nullptr);
        auto ending = std::async(std::launch::async, [] { AudioEngine::end(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.release.set_value();
        ASSERT_EQ(ending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // Its cache's task was dropped with the workers: the back end goes
        // without waiting for it.
        EXPECT_TRUE(endsWithoutHanging([owned = backEnd.release()] { delete owned; }));
    }
}

TEST(AudioWorkerPoolTest, TasksStartInQueueOrderAndQueuedOnesDieUnrun) {
    std::mutex mutex;
    std::vector<int> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> finished{0};
    auto pool = std::make_unique<AudioEngine::AudioEngineThreadPool>(4);
    for (int i = 0; i < 5; ++i) {
        pool->enqueue([&, i, gate] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                started.push_back(i);
            }
            if (i < 4) gate.wait();
            ++finished;
        });
    }
    ASSERT_TRUE(test::pumpUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return started.size() == 4;
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first four are taken in queue order; their threads may record
        // them in any order. The fifth waits for a free worker.
        std::vector<int> firstFour = started;
        std::sort(firstFour.begin(), firstFour.end());
        EXPECT_EQ(firstFour, (std::vector<int>{0, 1, 2, 3}));
    }
    release.set_value();
    ASSERT_TRUE(test::pumpUntil([&] { return finished == 5; }));

    // A task may queue another; a free worker runs it.
    std::atomic<bool> inner{false};
    pool->enqueue([&] { pool->enqueue([&] { inner = true; }); });
    ASSERT_TRUE(test::pumpUntil([&] { return inner.load(); }));

    // Destroying the pool waits for the running task; the queued ones never run.
    std::promise<void> hold;
    std::shared_future<void> holdGate = hold.get_future().share();
    std::atomic<int> ran{0}, entered{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> tokenWatch = token;
    for (int i = 0; i < 4; ++i) {
        pool->enqueue([holdGate, &ran, &entered] {
            ++entered;
            holdGate.wait();
            ++ran;
        });
    }
    pool->enqueue([token, &ran] { ran += 100; });
    token.reset();
    ASSERT_TRUE(test::pumpUntil([&] { return entered == 4; }));
    EXPECT_EQ(tokenWatch.use_count(), 1);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hold.set_value();
    });
    pool.reset();
    releaser.join();
    EXPECT_EQ(ran, 4);
    EXPECT_TRUE(tokenWatch.expired());
}

// Its end wakes the waiting workers: destroying an idle pool does not hang.
TEST(AudioWorkerPoolTest, AnIdlePoolStopsPromptly) {
    EXPECT_TRUE(endsWithoutHanging([] { AudioEngine::AudioEngineThreadPool pool(4); }));
}

} // namespace
} // namespace kestrel
