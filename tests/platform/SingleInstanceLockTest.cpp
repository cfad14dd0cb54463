#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/ProcessPaths.h"
#include "platform/SingleInstanceLock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;
using namespace std::chrono_literals;

namespace {

constexpr const char* lockName = "Global\\Kestrel_Test_Mutex";

// Waits (bounded) until the lock file names `pid` as its holder.
bool waitForHolder(const std::string& path, pid_t pid) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (SingleInstanceLock::holderOf(path) == pid) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The exit status of a child, waited for at most a few seconds; -1 while it runs.
int waitForExit(pid_t pid, int& status) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

class SingleInstanceLockTest : public ::testing::Test {
protected:
    TemporaryTree runtime;
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.folder().c_str()};
};

} // namespace

TEST_F(SingleInstanceLockTest, FirstInstanceHoldsAndRecordsItsPid) {
    SingleInstanceLock lock(lockName);
    EXPECT_EQ(lock.path(), runtime.folder() + "/Global_Kestrel_Test_Mutex.lock");
    ASSERT_TRUE(lock.acquire());
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(SingleInstanceLock::holderOf(lock.path()), getpid());
    // A later launch of the same process keeps the lock and ends nothing.
    EXPECT_TRUE(lock.acquire(0ms));
}

TEST_F(SingleInstanceLockTest, NeverEndsItsOwnProcess) {
    SingleInstanceLock first(lockName);
    ASSERT_TRUE(first.acquire());
    SingleInstanceLock second(lockName);
    EXPECT_FALSE(second.acquire(0ms));
    EXPECT_TRUE(first.held());
}

// A child that takes the lock and holds it until it is ended.
static pid_t startHolder() {
    const pid_t holder = fork();
    if (holder == 0) {
        SingleInstanceLock lock(lockName);
        if (!lock.acquire()) _exit(3);
        pause();
        _exit(4);
    }
    return holder;
}

TEST_F(SingleInstanceLockTest, SecondInstanceEndsTheFirst) {
    const pid_t older = startHolder();
    ASSERT_GE(older, 0);
    const std::string path = SingleInstanceLock(lockName).path();
    ASSERT_TRUE(waitForHolder(path, older));
    // The second instance is a child started after the first.
    const pid_t newer = fork();
    ASSERT_GE(newer, 0);
    if (newer == 0) {
        SingleInstanceLock lock(lockName);
        if (!lock.acquire() || lock.newerInstanceRuns()) _exit(3);
        if (SingleInstanceLock::holderOf(lock.path()) != getpid()) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitForExit(older, status), 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    ASSERT_EQ(waitForExit(newer, status), 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An instance that reaches the lock after one started later than itself
// (its own start was the slower) leaves that one running and says so: the
// later instance is the one that carries on.
TEST_F(SingleInstanceLockTest, AnOlderInstanceLeavesANewerHolderRunning) {
    SingleInstanceLock lock(lockName);
    const pid_t newer = startHolder();  // started after this process
    ASSERT_GE(newer, 0);
    ASSERT_TRUE(waitForHolder(lock.path(), newer));
    EXPECT_FALSE(lock.acquire(0ms));
    EXPECT_TRUE(lock.newerInstanceRuns());
    EXPECT_FALSE(lock.held());
    int status = 0;
    EXPECT_EQ(waitpid(newer, &status, WNOHANG), 0) << "the newer instance was ended";
    kill(newer, SIGKILL);
    waitpid(newer, &status, 0);
}

TEST_F(SingleInstanceLockTest, UnrelatedHolderSurvives) {
    SingleInstanceLock lock(lockName);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // Holds the lock, then becomes another program that keeps the descriptor.
        int file = open(lock.path().c_str(), O_RDWR | O_CREAT, 0600);
        if (file < 0 || flock(file, LOCK_EX) != 0) _exit(3);
        const std::string pid = std::to_string(getpid());
        if (write(file, pid.data(), pid.size()) < 0) _exit(3);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(4);
    }
    ASSERT_TRUE(waitForHolder(lock.path(), other));
    // Judge the holder only once it has become "sleep".
    for (int attempt = 0; attempt < 400 && fileNameOf(executableOfProcess(other)) != "sleep"; ++attempt)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(fileNameOf(executableOfProcess(other)), "sleep");
    EXPECT_FALSE(lock.acquire(50ms));
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the unrelated process was ended";
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
}
