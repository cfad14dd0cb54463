// The one way the program starts a thread: named after its role, listed
// among the live threads from before it starts until its owner joins it,
// joined by its destructor, and reported at the exit when it was not joined;
// a thread of another library is reported as such.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "core/Thread.h"
#include "tests/support/ProcessThreads.h"

namespace {

using kestrel::LiveThread;
using kestrel::Thread;
using kestrel::ThreadRole;
using kestrel::test::liveThreadsNamed;
using kestrel::test::systemIds;
using kestrel::test::threadIds;
using kestrel::test::threadsEnded;
using kestrel::test::waitWithoutFrames;

std::string ownName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(Thread, IsNamedAfterItsRoleAndListedUntilItsOwnerJoinsIt) {
    std::atomic<bool> go{false};
    std::string name;
    Thread thread(ThreadRole::speech, [&] {
        name = ownName();
        while (!go) std::this_thread::yield();
    });
    // Listed with its system id as soon as it is made.
    const std::vector<LiveThread> listed = liveThreadsNamed("kestrel-speech");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_GT(listed[0].systemId, 0);
    EXPECT_FALSE(listed[0].returned);
    EXPECT_EQ(threadIds().count(std::to_string(listed[0].systemId)), 1u);
    go = true;
    // Its body has returned: still listed until the join.
    ASSERT_TRUE(waitWithoutFrames([] {
        const std::vector<LiveThread> now = liveThreadsNamed("kestrel-speech");
        return now.size() == 1 && now[0].returned;
    }));
    thread.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(name, "kestrel-speech");
    EXPECT_TRUE(liveThreadsNamed("kestrel-speech").empty());
    EXPECT_TRUE(kestrel::wasJoinedThread(listed[0].systemId));
    EXPECT_TRUE(threadsEnded(systemIds(listed)));
    thread.join();  // nothing left to join
}

TEST(Thread, TheDestructorJoinsAndAMoveHandsTheThreadOn) {
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    {
        Thread first(ThreadRole::gameAudio, [&] {
            while (!go) std::this_thread::yield();
            ++finished;
        });
        Thread second(std::move(first));
        EXPECT_FALSE(first.joinable());
        EXPECT_TRUE(second.joinable());
        EXPECT_EQ(liveThreadsNamed("kestrel-gameaud").size(), 1u);
        go = true;
    }
    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(liveThreadsNamed("kestrel-gameaud").empty());

    // A move onto a running thread joins that one first.
    std::atomic<bool> release{false};
    Thread held(ThreadRole::gameAudio, [&] {
        while (!release) std::this_thread::yield();
        ++finished;
    });
    Thread next(ThreadRole::gameAudio, [&] { release = true; });
    held = std::move(next);
    EXPECT_EQ(finished.load(), 2);
    held.join();
    EXPECT_TRUE(liveThreadsNamed("kestrel-gameaud").empty());
}

TEST(Thread, ThreadsOfOtherLibrariesAreToldApart) {
    EXPECT_EQ(kestrel::foreignThreadText("kestrel-http"), "libcurl's name resolver, left behind");
    EXPECT_EQ(kestrel::foreignThreadText("kestrel-dloader"), "libcurl's name resolver, left behind");
    EXPECT_EQ(kestrel::foreignThreadText("kestrel-audio"), "not the program's own");
    EXPECT_EQ(kestrel::foreignThreadText("llvmpipe-0"), "not the program's own");
}

// At the exit the report lists the program's own threads that were not
// joined by name, a thread that a thread of the program's own running
// libcurl transfers started (as libcurl's name resolver does) as libcurl's,
// and neither a thread joined just before nor the calling one.
void exitWithThreadsLeft() {
    setenv("KESTREL_EXIT_THREADS", "1", 1);
    kestrel::reportThreadsAtExitWhenAsked();
    std::atomic<bool> started{false};
    new Thread(ThreadRole::audio, [] {
        for (;;) pause();
    });
    // Started the way libcurl starts its resolver: from the transfer thread,
    // whose name it carries.
    Thread transfer(ThreadRole::http, [&] {
        std::thread([] {
            for (;;) pause();
        }).detach();
        started = true;
    });
    transfer.join();
    Thread joined(ThreadRole::speech, [] {});
    joined.join();
    std::exit(started ? 0 : 3);
}

TEST(ThreadsAtExit, TheReportNamesTheProgramsOwnAndLibcurlsThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithThreadsLeft(), ::testing::ExitedWithCode(0),
                ::testing::AllOf(::testing::ContainsRegex("threads at exit: [0-9]+ kestrel-audio\n"),
                                 ::testing::ContainsRegex(
                                     "threads at exit: [0-9]+ kestrel-http: libcurl's name resolver, left behind\n"),
                                 ::testing::Not(::testing::HasSubstr("kestrel-speech")),
                                 ::testing::Not(::testing::HasSubstr("still listed")),
                                 ::testing::HasSubstr("threads at exit: end\n")));
}

} // namespace
