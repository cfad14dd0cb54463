// The parallel task's hand-off: every wake runs each thread's tasks exactly
// once, with the thread's index, and waitAll returns only when all are done.
#include "render/flow/ParallelTask.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kestrel::renderer {
namespace {

TEST(ParallelTaskTest, EachWakeRunsEveryTaskOnceBeforeWaitReturns) {
    ParallelTask task;
    task.start(2);
    std::atomic<int> runs[2] = {{0}, {0}};
    std::atomic<int> wrongIndex{0};
    for (int t = 0; t < 2; ++t) {
        task.addTask(t, [&, t](int thread) {
            if (thread != t) ++wrongIndex;
            ++runs[thread];
        });
    }
    task.addTask(2, [&](int) { ++wrongIndex; });  // no such thread: ignored
    task.addTask(-1, [&](int) { ++wrongIndex; });
    for (int round = 1; round <= 500; ++round) {
        task.wakeAll();
        task.waitAll();
        ASSERT_EQ(runs[0].load(), round);
        ASSERT_EQ(runs[1].load(), round);
    }
    EXPECT_EQ(wrongIndex.load(), 0);
    task.shutdown();
    EXPECT_EQ(task.threadCount(), 0);
}

TEST(ParallelTaskTest, WorkWrittenByTheWorkerIsSeenAfterWait) {
    ParallelTask task;
    task.start(1);
    std::vector<int> values(1000, 0);
    int generation = 0;
    task.addTask(0, [&](int) {
        for (int& v : values) v = generation;
    });
    for (generation = 1; generation <= 50; ++generation) {
        task.wakeAll();
        task.waitAll();
        for (int v : values) ASSERT_EQ(v, generation);
    }
}

TEST(ParallelTaskTest, ShutdownWithoutWorkEndsTheThreads) {
    ParallelTask task;
    task.start(3);
    EXPECT_EQ(task.threadCount(), 3);
}  // the destructor shuts down and joins

} // namespace
} // namespace kestrel::renderer
