#pragma once
// An ext4 on a disk that accepts writes and then fails them, as a worn SD
// card, a pulled USB stick or a network home folder does: the disk is a FUSE
// program of the tests' own (tests/support/FailingDiskServer.cpp) that serves
// an image file, a loop device over it, and an ext4 on that, mounted on a
// fresh folder. The test makes the disk fail every write of file contents
// (EIO), work again, or drop every later write and report it done (a power
// cut). The file system's journal and metadata never fail (nor the folder
// and extent blocks it makes later: the journal holds a copy of each), and it
// is mounted with `commit=1,errors=continue,data_err=ignore`, so that only file contents
// fail and the file system goes on, as it does on such a disk: the kernel
// reports a failed write-back once (to each open file that syncs), and its
// cache then holds pages that the disk lacks.
//
// Each verdict is read after `checkAndRemount()`: the ext4 is unmounted, the
// image checked with `e2fsck -fy` and mounted again on its own loop device, so
// that the cache hides nothing. The tests run as root, as CI does.
#include "tests/support/BoundedWait.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TemporaryTree.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kestrel::test {

class FailingDisk {
public:
    explicit FailingDisk(uint64_t bytes = 32 << 20) {
        ::chmod(tree.folder().c_str(), 0755);
        tree.makeDirectory("served");
        tree.makeDirectory("mounted");
        // What the file system writes later is its journal, its metadata in
        // place, and file contents.
        const std::string image = tree.path("disk.img");
        if (!SmallFileSystem::makeExt4Image(image, bytes, &problem)) return;
        const std::string ranges = freeByteRanges(image);
        if (ranges.empty()) return;
        const std::string program = std::string(KESTREL_BINARY_DIR) + "/tests/kestrel_failing_disk";
        if (!server.start({program, image, servedFolder()}, tree.path("server.log"))) {
            problem = "starting " + program;
            return;
        }
        const bool served = waitWithoutFrames(
            [&] { return fileExists(servedFolder() + "/control") || server.hasExited(); },
            double(peerStartGuard.count()));
        if (!served || server.hasExited()) {
            problem = "the FUSE disk did not come up: " + tree.read("server.log");
            return;
        }
        isServed = true;
        // Where file contents can lie: the blocks mkfs left free; and where
        // the journal starts, which tells which of those blocks become
        // metadata later.
        const std::string journal = journalStart(image);
        if (journal.empty() || !control("data " + ranges) || !control("journal " + journal)) return;
        isMounted = run({"mount", "-t", "ext4", "-o", "loop,commit=1,errors=continue,data_err=ignore",
                         servedFolder() + "/disk", mountPoint()});
        // Each write of the file system its own request to the disk: merged,
        // a block of metadata would fail with the file contents beside it.
        if (isMounted && !keepRequestsApart()) {
            problem = "the loop device's requests cannot be kept apart: " + problem;
            isMounted = false;
        }
    }

    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    ~FailingDisk() {
        if (isServed) control("work");
        if (isMounted && ::umount(mountPoint().c_str()) != 0) ::umount2(mountPoint().c_str(), MNT_DETACH);
        takeDownServer();
    }

    bool mounted() const { return isMounted; }
    // Why it is not mounted, or why the last step failed.
    const std::string& error() const { return problem; }
    std::string folder() const { return mountPoint(); }
    std::string path(const std::string& relative) const { return mountPoint() + "/" + relative; }

    // Brings everything written to this file system so far to the disk (and
    // no other file system's writes: other tests run beside this one).
    bool flush() {
        const int folder = ::open(mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool flushed = folder >= 0 && ::syncfs(folder) == 0;
        if (folder >= 0) ::close(folder);
        if (!flushed) problem = std::string("syncing the file system: ") + strerror(errno);
        return flushed;
    }
    // Every later write of file contents fails.
    bool fail() { return control("fail"); }
    // Every write is written again.
    bool work() { return control("work"); }
    // Every later write is dropped, reported done: the power goes now.
    bool cut() { return control("cut"); }
    // The writes the disk has failed, and dropped, so far.
    uint64_t failedWrites() const { return counter("failed"); }
    uint64_t droppedWrites() const { return counter("dropped"); }

    // Unmounts the file system, checks its image with `e2fsck -fy` and
    // mounts it again on a loop device of its own, without the failing layer
    // in between: from then on the folder shows what the disk holds. False
    // (with `error()`) when a step fails or e2fsck found what it cannot mend.
    bool checkAndRemount() {
        if (isMounted && ::umount(mountPoint().c_str()) != 0) {
            problem = std::string("unmounting: ") + strerror(errno);
            return false;
        }
        isMounted = false;
        takeDownServer();
        ChildProcess check;
        const std::string log = tree.path("e2fsck.log");
        ::unlink(log.c_str());
        if (!check.start({"e2fsck", "-fy", tree.path("disk.img")}, log)) {
            problem = "starting e2fsck";
            return false;
        }
        const int status = check.waitForExit();
        checkReport = tree.read("e2fsck.log");
        // 0: clean; 1: errors corrected. Anything else was left damaged.
        if (status != 0 && status != 1) {
            problem = "e2fsck exited with " + std::to_string(status) + ": " + checkReport;
            return false;
        }
        isMounted = run({"mount", "-t", "ext4", "-o", "loop", tree.path("disk.img"), mountPoint()});
        return isMounted;
    }
    // What the disk holds now, as a machine that lost its power at this
    // moment finds it (its journal replayed): a copy of the image, mounted on
    // a folder of its own.
    std::unique_ptr<SmallFileSystem> afterPowerCut() const {
        return SmallFileSystem::copyOfImage(tree.path("disk.img"));
    }

    // What the last e2fsck said.
    const std::string& checkOutput() const { return checkReport; }

private:
    static bool fileExists(const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0;
    }

    std::string mountPoint() const { return tree.path("mounted"); }
    std::string servedFolder() const { return tree.path("served"); }

    bool run(const std::vector<std::string>& arguments) {
        const std::string log = tree.path("command.log");
        ::unlink(log.c_str());
        ChildProcess command;
        if (!command.start(arguments, log) || command.waitForExit() != 0) {
            problem = arguments[0] + " failed: " + tree.read("command.log");
            return false;
        }
        return true;
    }

    bool control(const std::string& text) {
        const int file = ::open((servedFolder() + "/control").c_str(), O_WRONLY | O_CLOEXEC);
        const bool done = file >= 0 && ::write(file, text.data(), text.size()) == ssize_t(text.size());
        if (file >= 0) ::close(file);
        if (!done) problem = "the FUSE disk refused \"" + text.substr(0, 40) + "\": " + strerror(errno);
        return done;
    }

    uint64_t counter(const std::string& name) const {
        if (!isServed) return 0;
        std::istringstream words(readWholeFile(servedFolder() + "/control"));
        std::string word;
        while (words >> word) {
            uint64_t value = 0;
            if (word == name && words >> value) return value;
        }
        return 0;
    }

    // Turns off the merging of requests on the loop device under the mount.
    bool keepRequestsApart() {
        std::istringstream lines(readWholeFile("/proc/self/mountinfo"));
        std::string line;
        while (std::getline(lines, line)) {
            // "id parent major:minor root mount-point options ... - type source options"
            std::istringstream fields(line);
            std::string field;
            std::vector<std::string> before;
            while (fields >> field && field != "-") before.push_back(field);
            std::string type;
            std::string source;
            if (before.size() < 5 || before[4] != mountPoint() || !(fields >> type >> source)) continue;
            const std::string device = "/dev/";
            if (source.rfind(device, 0) != 0) break;
            const std::string setting = "/sys/block/" + source.substr(device.size()) + "/queue/nomerges";
            const int file = ::open(setting.c_str(), O_WRONLY | O_CLOEXEC);
            const bool set = file >= 0 && ::write(file, "2", 1) == 1;
            if (file >= 0) ::close(file);
            if (!set) problem = setting + ": " + strerror(errno);
            return set;
        }
        problem = "no loop device under " + mountPoint();
        return false;
    }

    // The byte where the journal's first block is (the journal is inode 8).
    std::string journalStart(const std::string& image) {
        if (!run({"debugfs", "-R", "bmap <8> 0", image})) return std::string();
        std::istringstream lines(tree.read("command.log"));
        std::string line;
        while (std::getline(lines, line)) {
            uint64_t block = 0;
            std::istringstream number(line);
            if (number >> block && number.eof() && block != 0) return std::to_string(block * 4096);
        }
        problem = "debugfs did not give the journal's first block: " + tree.read("command.log");
        return std::string();
    }

    // The byte ranges of the blocks that the image's file system has free,
    // as "first end first end ...", from dumpe2fs's "Free blocks:" lines.
    std::string freeByteRanges(const std::string& image) {
        if (!run({"dumpe2fs", image})) return std::string();
        std::istringstream lines(tree.read("command.log"));
        std::string line;
        std::string ranges;
        // A group's line, indented (the superblock's own line gives a count).
        const std::string label = "  Free blocks: ";
        while (std::getline(lines, line)) {
            if (line.rfind(label, 0) != 0) continue;
            std::istringstream list(line.substr(label.size()));
            std::string range;
            while (std::getline(list, range, ',')) {
                uint64_t first = 0;
                uint64_t last = 0;
                char dash = 0;
                std::istringstream bounds(range);
                if (!(bounds >> first)) continue;
                last = first;
                if (bounds >> dash && dash == '-' && !(bounds >> last)) continue;
                ranges += std::to_string(first * 4096) + " " + std::to_string((last + 1) * 4096) + " ";
            }
        }
        if (ranges.empty()) problem = "dumpe2fs listed no free blocks";
        return ranges;
    }

    void takeDownServer() {
        if (!isServed) return;
        // The loop device lets go of the served file a moment after the
        // unmount: until then the FUSE mount is busy.
        const bool released = waitWithoutFrames(
            [&] { return ::umount(servedFolder().c_str()) == 0 || errno != EBUSY; }, double(peerStartGuard.count()));
        if (!released) ::umount2(servedFolder().c_str(), MNT_DETACH);
        isServed = false;
        server.stop();
    }

    TemporaryTree tree;  // destroyed after everything is taken down
    ChildProcess server;
    bool isServed = false;
    bool isMounted = false;
    std::string problem;
    std::string checkReport;
};

} // namespace kestrel::test
