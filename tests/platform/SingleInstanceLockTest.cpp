#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessPaths.h"
#include "platform/SingleInstanceLock.h"
#include "platform/TerminationRequest.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryTree.h"

using namespace kestrel::platform;
using kestrel::test::ForkedRun;
using kestrel::test::runForked;
using kestrel::test::ScopedEnvironment;
using kestrel::test::TemporaryTree;
using kestrel::test::waitWithoutFrames;
using Outcome = SingleInstanceLock::Outcome;

namespace {

constexpr const char* lockName = "Global\\Kestrel_Test_Mutex";
constexpr uid_t otherUser = 65534;  // nobody

// A guard against a hang, never a speed check: long enough for a loaded
// machine and the sanitizer build.
constexpr double hangGuard = 60.0;

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The children's exit codes beside the ways of ending.
// Ended by a newer start (or by itself, in order) gives 0, as the program does.
enum ChildExit { ended = 0, foundNewer = 10, noLock = 11, twoHolders = 12, noMark = 13 };

// A start that behaves as the program does: until it holds the lock SIGTERM
// ends it at once; holding, it marks that in `marks` ("holding", which must
// not be there: two holders at once), keeps the lock until it is asked to end
// and then, like the program closing its store, takes as long as the test
// wants: it says "closing-<id>" and reads one byte from `release` (when
// given) before it drops its mark and the lock.
pid_t startInstance(const std::string& marks, int id, int release = -1) {
    const pid_t child = fork();
    if (child != 0) return child;
    endAtOnceOnTermination();
    SingleInstanceLock lock(lockName);
    const Outcome outcome = lock.acquire();
    if (outcome == Outcome::newerInstance) _exit(foundNewer);
    if (outcome != Outcome::held) _exit(noLock);
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    closeInOrderOnTermination();
    const int holding = open((marks + "/holding").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (holding < 0) _exit(twoHolders);
    close(holding);
    const int held = open((marks + "/held-" + std::to_string(id)).c_str(), O_WRONLY | O_CREAT, 0600);
    if (held < 0) _exit(noMark);
    close(held);
    while (!terminationRequested()) sigsuspend(&waiting);
    close(open((marks + "/closing-" + std::to_string(id)).c_str(), O_WRONLY | O_CREAT, 0600));
    char byte = 0;
    if (release >= 0 && read(release, &byte, 1) != 1) _exit(noMark);
    if (unlink((marks + "/holding").c_str()) != 0) _exit(noMark);
    lock.release();
    _exit(ended);
}

class SingleInstanceLockTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& [id, pid] : children) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }

    std::string lockPath() const { return SingleInstanceLock(lockName).path(); }

    void start(int id, int release = -1) {
        const pid_t pid = startInstance(marks.folder(), id, release);
        ASSERT_GT(pid, 0);
        children[id] = pid;
    }
    // Waits until the child has ended and gives its exit code; -1 for a signal
    // or a hang.
    int exitCodeOf(int id) {
        int status = 0;
        const pid_t pid = children.at(id);
        if (!waitWithoutFrames([&] { return waitpid(pid, &status, WNOHANG) == pid; }, hangGuard)) return -1;
        children.erase(id);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool running(int id) {
        int status = 0;
        return waitpid(children.at(id), &status, WNOHANG) == 0;
    }
    bool marked(const std::string& name) const { return exists(marks.path(name)); }
    bool waitForMark(const std::string& name) const {
        return waitWithoutFrames([&] { return marked(name); }, hangGuard);
    }

    TemporaryTree runtime;
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.folder().c_str()};
    TemporaryTree marks;
    std::map<int, pid_t> children;
};

} // namespace

TEST_F(SingleInstanceLockTest, FirstInstanceHoldsAndRecordsItsPid) {
    SingleInstanceLock lock(lockName);
    EXPECT_EQ(lock.folder(), runtime.folder());
    EXPECT_EQ(lock.path().rfind(runtime.folder() + "/Global_Kestrel_Test_Mutex-", 0), 0u) << lock.path();
    ASSERT_EQ(lock.acquire(), Outcome::held);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(SingleInstanceLock::holderOf(lock.path()), getpid());
    EXPECT_EQ(SingleInstanceLock::newestStartOf(lock.path()), getpid());
    // A later launch of the same process keeps the lock and ends nothing.
    EXPECT_EQ(lock.acquire(), Outcome::held);
    lock.release();
    EXPECT_FALSE(lock.held());
}

// Each executable has a lock of its own: an instance of one game holding its
// lock neither blocks nor is ended by a start of another.
TEST_F(SingleInstanceLockTest, EachExecutableHasItsOwnLock) {
    const std::string self = executablePath();
    EXPECT_EQ(SingleInstanceLock(lockName, self).path(), SingleInstanceLock(lockName, self).path());
    SingleInstanceLock one(lockName, "/games/one/kestrel"), other(lockName, "/games/other/kestrel");
    ASSERT_NE(one.path(), other.path());
    ASSERT_NE(one.path(), SingleInstanceLock(lockName, self).path());

    start(0);  // an instance of this executable
    ASSERT_TRUE(waitForMark("held-0"));
    ASSERT_EQ(one.acquire(), Outcome::held);
    ASSERT_EQ(other.acquire(), Outcome::held);
    EXPECT_TRUE(running(0));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(0)));
    kill(children.at(0), SIGTERM);
    EXPECT_EQ(exitCodeOf(0), ended);
}

// A second start asks the first to end, which closes in order while the
// second waits; the second holds the lock only once the first let it go.
TEST_F(SingleInstanceLockTest, SecondStartWaitsUntilTheFirstHasClosed) {
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    start(0, release[0]);
    ASSERT_TRUE(waitForMark("held-0"));
    start(1, release[0]);
    ASSERT_TRUE(waitForMark("closing-0"));
    // While the first closes, the second waits: the first holds the lock still.
    EXPECT_EQ(SingleInstanceLock::newestStartOf(lockPath()), long(children.at(1)));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(0)));
    EXPECT_FALSE(marked("held-1"));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    EXPECT_EQ(exitCodeOf(0), ended);
    ASSERT_TRUE(waitForMark("held-1"));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(1)));
    kill(children.at(1), SIGTERM);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    EXPECT_EQ(exitCodeOf(1), ended);
    close(release[0]);
    close(release[1]);
}

// Bursts of starts: back to back (each while the ones before are starting),
// while one runs, and while the one that ran closes. Whatever the order in
// which they reach the lock, never two hold it at once, each start but the
// last ends (with status 0), a start superseded while it waits never holds
// it, and the last one started is the one left holding it.
TEST_F(SingleInstanceLockTest, BurstsLeaveOnlyTheLastStartHolding) {
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    // Started while the ones before start; those close at once when asked to.
    for (int id = 0; id < 8; ++id) start(id, id == 7 ? release[0] : -1);
    for (int id = 0; id < 7; ++id) {
        const int code = exitCodeOf(id);
        EXPECT_TRUE(code == ended || code == foundNewer) << "start " << id << " ended with " << code;
    }
    ASSERT_TRUE(waitForMark("held-7"));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(7)));

    // Started while the last one runs: it is asked to end and closes slowly.
    start(8, release[0]);
    ASSERT_TRUE(waitForMark("closing-7"));
    ASSERT_TRUE(waitWithoutFrames(
        [&] { return SingleInstanceLock::newestStartOf(lockPath()) == long(children.at(8)); }, hangGuard));
    // Started while it closes: each supersedes the one waiting before it (the
    // later may record itself first: the earlier then finds it newer).
    start(9, release[0]);
    start(10, release[0]);
    EXPECT_EQ(exitCodeOf(8), ended);
    const int ninth = exitCodeOf(9);
    EXPECT_TRUE(ninth == ended || ninth == foundNewer) << ninth;
    EXPECT_TRUE(running(7));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(7)));
    ASSERT_EQ(write(release[1], "x", 1), 1);
    EXPECT_EQ(exitCodeOf(7), ended);
    ASSERT_TRUE(waitForMark("held-10"));
    EXPECT_FALSE(marked("held-8"));
    EXPECT_FALSE(marked("held-9"));
    EXPECT_EQ(SingleInstanceLock::holderOf(lockPath()), long(children.at(10)));

    kill(children.at(10), SIGTERM);
    ASSERT_EQ(write(release[1], "x", 1), 1);
    EXPECT_EQ(exitCodeOf(10), ended);
    EXPECT_FALSE(marked("holding"));
    close(release[0]);
    close(release[1]);
}

// A start that reaches the lock after one started later than itself (its own
// start was the slower) leaves that one running and says so: the later start
// is the one that carries on. This process started before its child.
TEST_F(SingleInstanceLockTest, AnOlderStartLeavesANewerOneRunning) {
    start(0);
    ASSERT_TRUE(waitForMark("held-0"));
    SingleInstanceLock lock(lockName);
    EXPECT_EQ(lock.acquire(), Outcome::newerInstance);
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(running(0)) << "the newer instance was ended";
    EXPECT_EQ(SingleInstanceLock::newestStartOf(lockPath()), long(children.at(0)));
    kill(children.at(0), SIGTERM);
    EXPECT_EQ(exitCodeOf(0), ended);
}

// A process recorded as the newest start and holding the lock that has become
// another program is not the game: it is never sent a signal, and the start
// waits for the lock until that process lets it go. The control: the same
// record while it still runs this executable ends it.
TEST_F(SingleInstanceLockTest, AProcessThatIsNoLongerTheGameIsNeverEnded) {
    for (const bool becomesAnotherProgram : {true, false}) {
        SCOPED_TRACE(becomesAnotherProgram ? "another program" : "still the game");
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            SingleInstanceLock lock(lockName);
            if (lock.acquire() != Outcome::held) _exit(3);
            if (!becomesAnotherProgram) pause();  // SIGTERM ends it (no handler)
            // Every descriptor, the lock's among them, outlives the exec.
            for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, 0);
            execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
            _exit(4);
        }
        const std::string path = lockPath();
        ASSERT_TRUE(waitWithoutFrames([&] { return SingleInstanceLock::holderOf(path) == holder; }, hangGuard));
        if (becomesAnotherProgram) {
            ASSERT_TRUE(waitWithoutFrames([&] { return fileNameOf(executableOfProcess(holder)) == "sleep"; },
                                          hangGuard));
        }
        start(0);
        // Recorded as the newest start, it has sent what it sends; it waits for the lock.
        ASSERT_TRUE(waitWithoutFrames(
            [&] { return SingleInstanceLock::newestStartOf(path) == long(children.at(0)); }, hangGuard));
        int status = 0;
        if (becomesAnotherProgram) {
            EXPECT_EQ(waitpid(holder, &status, WNOHANG), 0) << "the other program was ended";
            EXPECT_FALSE(marked("held-0"));
            kill(holder, SIGKILL);
            waitpid(holder, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(waitWithoutFrames([&] { return waitpid(holder, &status, WNOHANG) == holder; }, hangGuard));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        ASSERT_TRUE(waitForMark("held-0"));
        kill(children.at(0), SIGTERM);
        EXPECT_EQ(exitCodeOf(0), ended);
        std::filesystem::remove(marks.path("held-0"));
    }
}

// The lock lives in a folder only its user may use: $XDG_RUNTIME_DIR when it
// is that, else a folder of the user's own in the temporary folder, made with
// mode 0700. A runtime folder open to others, another user's, or a symbolic
// link is passed over; the control is a private one.
TEST(SingleInstanceLockFolder, RuntimeFolderOnlyWhenPrivate) {
    TemporaryTree temporary, runtime;
    ASSERT_EQ(chmod(temporary.folder().c_str(), 01777), 0);
    ScopedEnvironment temporaryVariable("TMPDIR", temporary.folder().c_str());
    const std::string own = temporary.folder() + "/kestrel-" + std::to_string(geteuid());
    const std::string privateFolder = runtime.path("private");
    ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
    struct Case {
        const char* name;
        std::function<std::string()> make;  // the runtime folder
        bool used;
    };
    const Case cases[] = {
        {"private", [&] { return privateFolder; }, true},
        {"open to others", [&] { mkdir(runtime.path("open").c_str(), 0755); chmod(runtime.path("open").c_str(), 0755);
                                 return runtime.path("open"); }, false},
        {"another user's", [&] { mkdir(runtime.path("other").c_str(), 0700);
                                 if (chown(runtime.path("other").c_str(), otherUser, otherUser) != 0) return std::string();
                                 return runtime.path("other"); }, false},
        {"a symbolic link", [&] { symlink(privateFolder.c_str(), runtime.path("link").c_str());
                                  return runtime.path("link"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.make();
        ASSERT_FALSE(folder.empty()) << strerror(errno);
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", folder.c_str());
        SingleInstanceLock lock(lockName);
        EXPECT_EQ(lock.folder(), c.used ? folder : own);
        EXPECT_EQ(lock.failure(), "");
        struct stat status {};
        if (!c.used) {
            ASSERT_EQ(lstat(own.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_EQ(status.st_uid, geteuid());
        }
    }
}

// Where the folder of the user's own in the shared temporary folder was made
// first by another user, or is not private, no lock is taken from it; the
// reason names the folder. The control: the folder made by the start itself.
TEST(SingleInstanceLockFolder, AFolderAnotherUserMadeFirstIsRefused) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> plant;  // makes the folder before the start
        const char* reason;                              // "" when the folder is used
    };
    const Case cases[] = {
        {"none planted", [](const std::string&) { return true; }, ""},
        {"another user's folder",
         [](const std::string& own) {
             const ForkedRun planted = runForked([&] {
                 if (setgid(otherUser) != 0 || setuid(otherUser) != 0) _exit(3);
                 return std::string(mkdir(own.c_str(), 0700) == 0 ? "" : strerror(errno));
             });
             return planted.exitedWithZero() && planted.output.empty();
         },
         " belongs to user 65534, not 0"},
        {"another user's link to a folder of this user's",
         [](const std::string& own) {
             const ForkedRun planted = runForked([&] {
                 if (setgid(otherUser) != 0 || setuid(otherUser) != 0) _exit(3);
                 return std::string(symlink("/root", own.c_str()) == 0 ? "" : strerror(errno));
             });
             return planted.exitedWithZero() && planted.output.empty();
         },
         " is a symbolic link"},
        {"a folder of this user's open to others",
         [](const std::string& own) { return mkdir(own.c_str(), 0777) == 0 && chmod(own.c_str(), 0777) == 0; },
         " has mode 0777, not 0700"},
        {"a plain file", [](const std::string& own) { return close(creat(own.c_str(), 0600)) == 0; },
         ": Not a directory"},
    };
    ASSERT_EQ(geteuid(), 0u) << "the tests run as root, beside the user nobody";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryTree temporary;
        ASSERT_EQ(chmod(temporary.folder().c_str(), 01777), 0);
        ScopedEnvironment temporaryVariable("TMPDIR", temporary.folder().c_str());
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", nullptr);
        const std::string own = temporary.folder() + "/kestrel-0";
        ASSERT_TRUE(c.plant(own));
        SingleInstanceLock lock(lockName);
        if (*c.reason == '\0') {
            EXPECT_EQ(lock.folder(), own);
            EXPECT_EQ(lock.failure(), "");
        } else {
            EXPECT_EQ(lock.folder(), "");
            EXPECT_EQ(lock.path(), "");
            EXPECT_EQ(lock.failure(), own + c.reason);
        }
    }
}

// Another local user can neither read, take, replace nor remove the lock of
// a holder, nor put a file beside it; the owner can (the control).
TEST_F(SingleInstanceLockTest, AnotherUserCannotTouchTheLock) {
    start(0);
    ASSERT_TRUE(waitForMark("held-0"));
    const std::string path = lockPath();
    const std::string folder = SingleInstanceLock(lockName).folder();
    auto attempts = [&](bool asOtherUser) {
        return runForked([&] {
            if (asOtherUser && (setgid(otherUser) != 0 || setuid(otherUser) != 0)) _exit(3);
            std::string done;
            const int read = open(path.c_str(), O_RDONLY);
            if (read >= 0) {
                done += "read ";
                if (flock(read, LOCK_EX | LOCK_NB) == 0) done += "took ";
                close(read);
            }
            const std::string planted = folder + "/planted";
            if (close(open(planted.c_str(), O_WRONLY | O_CREAT, 0600)) == 0) {
                done += "planted ";
                unlink(planted.c_str());
            }
            if (rename(path.c_str(), (path + ".moved").c_str()) == 0) {
                done += "moved ";
                rename((path + ".moved").c_str(), path.c_str());
            }
            return done;
        });
    };
    const ForkedRun other = attempts(true);
    ASSERT_TRUE(other.exitedWithZero()) << other.status;
    EXPECT_EQ(other.output, "");
    const ForkedRun owner = attempts(false);
    ASSERT_TRUE(owner.exitedWithZero()) << owner.status;
    EXPECT_EQ(owner.output, "read planted moved ");  // the holder's lock is not to be taken by anyone
    EXPECT_EQ(SingleInstanceLock::holderOf(path), long(children.at(0)));
    kill(children.at(0), SIGTERM);
    EXPECT_EQ(exitCodeOf(0), ended);
}
