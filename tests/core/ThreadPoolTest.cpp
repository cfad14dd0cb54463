// The fixed worker pool and the background workers whose completions come back
// through the scheduler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/ThreadPool.h"
#include "core/Thread.h"
#include "tests/support/ProcessThreads.h"

namespace {

using namespace std::chrono_literals;
using kestrel::BackgroundTaskPool;
using kestrel::Scheduler;
using kestrel::ThreadPool;

TEST(ThreadPool, FixedPoolRunsAtMostThreeAtATimeWithTheirSlotIndexes) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::mutex slotsMutex;
    std::set<int> slots;
    std::atomic<int> done{0};
    {
        std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(3));
        EXPECT_EQ(pool->getStartedWorkerCount(), 3);
        for (int i = 0; i < 10; ++i) {
            pool->enqueue([&](int slot) {
                int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
                {
                    std::lock_guard<std::mutex> lock(slotsMutex);
                    slots.insert(slot);
                }
                std::this_thread::sleep_for(5ms);
                --running;
                ++done;
            });
        }
    }  // the destructor lets the workers finish every queued task
    EXPECT_EQ(done.load(), 10);
    EXPECT_LE(peak.load(), 3);
    for (int slot : slots) {
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, 3);
    }
}

TEST(ThreadPool, DestroyingAPoolFinishesQueuedTasks) {
    std::atomic<int> done{0};
    {
        std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(1));
        std::mutex gate;
        std::unique_lock<std::mutex> hold(gate);
        pool->enqueue([&](int) { std::lock_guard<std::mutex> wait(gate); ++done; });
        for (int i = 0; i < 20; ++i) pool->enqueue([&](int) { ++done; });
        hold.unlock();
    }
    EXPECT_EQ(done.load(), 21);
}

TEST(ThreadPool, StopFinishesTheTaskUnderWayAndDropsTheQueuedOnes) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(1));
    std::atomic<bool> heldStarted{false}, released{false}, heldFinished{false};
    std::atomic<int> queuedRan{0};
    auto captured = std::make_shared<int>(0);
    pool->enqueue([&](int) {
        heldStarted = true;
        while (!released) std::this_thread::sleep_for(1ms);
        heldFinished = true;
    });
    for (int i = 0; i < 5; ++i) pool->enqueue([&, captured](int) { ++queuedRan; });
    while (!heldStarted) std::this_thread::sleep_for(1ms);
    std::thread stopper([&] { pool->stop(); });
    // The stop has begun once the pool refuses a task; only then is the held one let go.
    while (pool->enqueue([&, captured](int) { ++queuedRan; })) std::this_thread::yield();
    released = true;
    stopper.join();
    EXPECT_TRUE(heldFinished.load());
    EXPECT_EQ(queuedRan.load(), 0);
    EXPECT_EQ(captured.use_count(), 1) << "the dropped tasks were not destroyed";
    EXPECT_FALSE(pool->enqueue([&](int) { ++queuedRan; }));
    pool.reset();
    EXPECT_EQ(queuedRan.load(), 0);
}

TEST(ThreadPool, WorkersCarryTheNameOfThePoolsRole) {
    std::mutex namesMutex;
    std::set<std::string> names;
    {
        std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(2, kestrel::ThreadRole::imageLoad));
        for (int i = 0; i < 4; ++i) {
            pool->enqueue([&](int) {
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof(name));
                std::lock_guard<std::mutex> lock(namesMutex);
                names.insert(name);
            });
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"kestrel-image"}));
}

TEST(ThreadPool, InvalidJoinPrintsAndChangesNothing) {
    std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(2));
    testing::internal::CaptureStdout();
    pool->joinWorker(-1);
    pool->joinWorker(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid thread id -1\nInvalid thread id 2\n");
    EXPECT_EQ(pool->getStartedWorkerCount(), 2);
    std::atomic<bool> ran{false};
    pool->enqueue([&](int) { ran = true; });
    pool.reset();
    EXPECT_TRUE(ran.load());
}

TEST(ThreadPool, ThrowingTaskIsLoggedAndTheWorkerGoesOn) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    kestrel::setLogSink([&](std::string_view piece) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(piece);
    });
    std::atomic<int> after{0};
    {
        std::unique_ptr<ThreadPool> pool(ThreadPool::createFixed(1));
        pool->enqueue([](int) { throw std::runtime_error("boom"); });
        pool->enqueue([&](int) { ++after; });
        pool->enqueue(nullptr);  // an empty task is refused
    }
    kestrel::setLogSink(nullptr);
    EXPECT_EQ(after.load(), 1);
    // The worker and the main thread log concurrently: either order.
    ASSERT_EQ(lines.size(), 2u);
    auto logged = [&](const char* text) {
        return lines[0].find(text) != std::string::npos || lines[1].find(text) != std::string::npos;
    };
    EXPECT_TRUE(logged("empty task"));
    EXPECT_TRUE(logged("a task failed: boom"));
}

class BackgroundTasks : public ::testing::Test {
protected:
    void SetUp() override {
        scheduler = std::make_shared<Scheduler>();
        kestrel::setEngineScheduler(scheduler);
    }
    void TearDown() override { kestrel::setEngineScheduler(nullptr); }

    // Advances frames until the condition holds or a generous bound passes.
    template <typename Condition>
    bool runFramesUntil(Condition condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) {
            scheduler->advance(0.016f);
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }
    std::shared_ptr<Scheduler> scheduler;
};

TEST_F(BackgroundTasks, SameKindRunsInOrderOnOneThreadAndCompletesOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    std::mutex m;
    std::vector<std::string> events;
    std::vector<std::thread::id> taskThreads;
    int a = 1, b = 2;
    auto* pool = BackgroundTaskPool::getInstance();
    auto completion = [&](void* parameter) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        std::lock_guard<std::mutex> lock(m);
        events.push_back("done " + std::to_string(*static_cast<int*>(parameter)));
    };
    pool->enqueue(2, completion, &a, [&] {
        std::this_thread::sleep_for(10ms);
        std::lock_guard<std::mutex> lock(m);
        events.push_back("task 1");
        taskThreads.push_back(std::this_thread::get_id());
    });
    pool->enqueue(2, completion, &b, [&] {
        std::lock_guard<std::mutex> lock(m);
        events.push_back("task 2");
        taskThreads.push_back(std::this_thread::get_id());
    });
    ASSERT_TRUE(runFramesUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return events.size() == 4;
    }));
    std::vector<std::string> tasks, completions;
    for (auto& e : events) (e.rfind("task", 0) == 0 ? tasks : completions).push_back(e);
    EXPECT_EQ(tasks, (std::vector<std::string>{"task 1", "task 2"}));
    EXPECT_EQ(completions, (std::vector<std::string>{"done 1", "done 2"}));
    ASSERT_EQ(taskThreads.size(), 2u);
    EXPECT_EQ(taskThreads[0], taskThreads[1]);
    EXPECT_NE(taskThreads[0], mainThread);
}

TEST_F(BackgroundTasks, CompletionWaitsForAFrameAndIsDroppedByAClear) {
    std::atomic<bool> taskDone{false};
    bool completed = false;
    BackgroundTaskPool::getInstance()->enqueue(0, [&](void*) { completed = true; }, nullptr,
                                               [&] { taskDone = true; });
    // The task has run and the worker has posted its completion.
    const auto posted = [&] { return taskDone && scheduler->postedFunctionCount() == 1; };
    for (int i = 0; i < 5000 && !posted(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(posted());
    EXPECT_FALSE(completed);            // nothing runs between frames
    scheduler->clearPostedFunctions();  // a script restart
    scheduler->advance(0.016f);
    EXPECT_FALSE(completed);
}

TEST_F(BackgroundTasks, BadTasksAreLoggedAndDropped) {
    std::vector<std::string> lines;
    kestrel::setLogSink([&](std::string_view piece) { lines.emplace_back(piece); });
    auto* pool = BackgroundTaskPool::getInstance();
    bool called = false;
    pool->enqueue(1, [&](void*) { called = true; }, nullptr, nullptr);
    pool->enqueue(1, nullptr, nullptr, [] {});
    pool->enqueue(3, [&](void*) { called = true; }, nullptr, [] {});
    pool->enqueue(-1, [&](void*) { called = true; }, nullptr, [] {});
    kestrel::setLogSink(nullptr);
    EXPECT_EQ(lines.size(), 4u);
    for (int i = 0; i < 20; ++i) scheduler->advance(0.016f), std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(called);
}


// A background task still running when the program ends posts its completion
// while the exit handlers run: after the scheduler's own static storage has
// gone. The handler registered here, before the engine scheduler is first set,
// runs after that storage is torn down; it lets the held task finish and waits
// until the worker has started the next one, so the held task's completion has
// been posted by then. The scheduler was set with a deleter that notes its
// destruction: torn down with the static storage, it would be gone before the
// completion reached it, which the handler sees and reports by its exit status.
std::atomic<bool> heldTaskReleased{false};
std::atomic<bool> nextTaskStarted{false};
std::atomic<bool> schedulerDestroyed{false};
Scheduler* schedulerAtExit = nullptr;

void releaseHeldTaskAndWait() {
    heldTaskReleased = true;
    for (int i = 0; i < 10000 && !nextTaskStarted; ++i) std::this_thread::sleep_for(1ms);
    if (!nextTaskStarted) _exit(3);
    if (schedulerDestroyed) _exit(4);  // the completion was posted to a scheduler that is gone
    if (schedulerAtExit->postedFunctionCount() == 0) _exit(5);  // the held task's completion is missing
}

TEST(BackgroundTasksAtExit, ACompletionPostedWhileTheProgramEndsLeavesItCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(releaseHeldTaskAndWait);
            schedulerAtExit = new Scheduler();
            kestrel::setEngineScheduler(std::shared_ptr<Scheduler>(schedulerAtExit, [](Scheduler* scheduler) {
                schedulerDestroyed = true;
                delete scheduler;
            }));
            auto* pool = BackgroundTaskPool::getInstance();
            pool->enqueue(0, [](void*) {}, nullptr, [] {
                while (!heldTaskReleased) std::this_thread::sleep_for(1ms);
            });
            pool->enqueue(0, [](void*) {}, nullptr, [] { nextTaskStarted = true; });
            std::exit(nextTaskStarted ? 6 : 0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("AddressSanitizer")));
}

// The program's end joins the background workers: the task under way
// finishes, the queued tasks and their completions are dropped unrun, no
// worker thread is left, and a task given later is refused with a log line.
// Run in a child process: the pool is the process's one.
int endTheBackgroundPool() {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    const auto logged = [&](const char* text) {
        std::lock_guard<std::mutex> lock(linesMutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    kestrel::setLogSink([&](std::string_view piece) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.emplace_back(piece);
    });
    auto scheduler = std::make_shared<Scheduler>();
    kestrel::setEngineScheduler(scheduler);
    auto* pool = BackgroundTaskPool::getInstance();
    std::atomic<bool> heldStarted{false}, heldFinished{false};
    std::atomic<int> queuedRan{0};
    std::atomic<int> completed{0};
    pool->enqueue(0, [&](void*) { ++completed; }, nullptr, [&] {
        heldStarted = true;
        // Held until the end has begun: the pool refuses a task of this kind.
        while (!logged("after the pool ended")) {
            pool->enqueue(0, [&](void*) { ++completed; }, nullptr, [&] { ++queuedRan; });
            std::this_thread::sleep_for(1ms);
        }
        heldFinished = true;
    });
    pool->enqueue(0, [&](void*) { ++completed; }, nullptr, [&] { ++queuedRan; });
    while (!heldStarted) std::this_thread::sleep_for(1ms);
    std::set<std::string> workers;
    for (const kestrel::LiveThread& thread : kestrel::liveThreads())
        if (std::string(thread.name).rfind("kestrel-bg-", 0) == 0) workers.insert(std::to_string(thread.systemId));
    if (workers.size() != BackgroundTaskPool::kindCount) return 8;
    BackgroundTaskPool::end();
    if (!heldFinished) return 3;
    if (queuedRan != 0) return 4;
    // Joined: none is a live thread of the program's any more, and each
    // leaves the system's list within a moment.
    for (const kestrel::LiveThread& thread : kestrel::liveThreads())
        if (std::string(thread.name).rfind("kestrel-bg-", 0) == 0) return 5;
    if (!kestrel::test::threadsEnded(workers)) return 9;
    const size_t refusedBefore = [&] {
        std::lock_guard<std::mutex> lock(linesMutex);
        return lines.size();
    }();
    pool->enqueue(1, [&](void*) { ++completed; }, nullptr, [&] { ++queuedRan; });
    {
        std::lock_guard<std::mutex> lock(linesMutex);
        if (lines.size() != refusedBefore + 1) return 6;
    }
    // Only the held task's completion was posted.
    scheduler->advance(0.016f);
    if (completed != 1 || queuedRan != 0) return 7;
    kestrel::setLogSink(nullptr);
    return 0;
}

TEST(BackgroundTasksAtEnd, TheEndJoinsTheWorkersAndDropsWhatIsQueued) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(endTheBackgroundPool()), ::testing::ExitedWithCode(0), "");
}

} // namespace
