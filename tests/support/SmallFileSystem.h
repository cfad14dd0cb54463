#pragma once
// A small real file system for the tests of full disks, read-only folders and
// power cuts, mounted on a fresh folder and taken down with it: a tmpfs of a
// given size, or an ext4 on a loop device over an image file. The tests run
// as root, as CI does.
//
// The power cut: the image file holds exactly what the ext4 has sent to its
// disk (the loop device writes it there), so a copy of the image, mounted,
// shows what a machine that lost its power at that moment finds as it starts
// again. What the ext4 keeps in the system's cache is not in the copy. It is
// mounted with a commit interval longer than any test, and the system writes
// back cached data only once it is half a minute old or more (or when asked),
// so only what a program syncs reaches the image during a test.
#include "tests/support/ChildProcess.h"
#include "tests/support/ReadWholeFile.h"
#include "tests/support/TemporaryTree.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::test {

class SmallFileSystem {
public:
    enum class Kind { tmpfs, ext4 };

    SmallFileSystem(Kind kind, uint64_t bytes) : kind(kind) {
        // Other users may reach the mounted folder (a test of a folder that a
        // user may read and not write).
        ::chmod(tree.folder().c_str(), 0755);
        tree.makeDirectory("mounted");
        if (kind == Kind::tmpfs) {
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
            if (::mount("tmpfs", mountPoint().c_str(), "tmpfs", 0, options.c_str()) != 0) {
                problem = std::string("mounting a tmpfs: ") + strerror(errno);
                return;
            }
            isMounted = true;
            return;
        }
        const std::string image = tree.path("disk.img");
        if (makeExt4Image(image, bytes, &problem)) mountImage(image);
    }

    // Makes an image file of the size with an ext4 on it, of 4 KiB blocks:
    // every inode table and the journal written now, so that nothing writes
    // to the disk on its own later; no blocks kept for root. False, with the
    // reason, when it could not.
    static bool makeExt4Image(const std::string& image, uint64_t bytes, std::string* problem) {
        const int file = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool sized = file >= 0 && ftruncate(file, off_t(bytes)) == 0;
        if (file >= 0) ::close(file);
        if (!sized) {
            *problem = "making the image file";
            return false;
        }
        const std::string log = image + ".log";
        ChildProcess command;
        if (!command.start({"mkfs.ext4", "-q", "-F", "-b", "4096", "-m", "0", "-E",
                            "lazy_itable_init=0,lazy_journal_init=0", image},
                           log) ||
            command.waitForExit() != 0) {
            *problem = "mkfs.ext4 failed: " + readWholeFile(log);
            return false;
        }
        return true;
    }

    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    ~SmallFileSystem() {
        // Detached at once even when a file is still open; the loop device
        // goes when the last of them closes.
        if (isMounted) ::umount2(mountPoint().c_str(), MNT_DETACH);
    }

    bool mounted() const { return isMounted; }
    // Why it is not mounted.
    const std::string& error() const { return problem; }
    std::string folder() const { return mountPoint(); }
    std::string path(const std::string& relative) const { return mountPoint() + "/" + relative; }

    uint64_t freeBytes() const {
        struct statvfs status {};
        if (statvfs(mountPoint().c_str(), &status) != 0) return 0;
        return uint64_t(status.f_bfree) * status.f_frsize;
    }

    // Takes space with a file of its own until at most `bytes` are left
    // (space is counted in blocks); false when it cannot.
    bool leaveFree(uint64_t bytes) {
        const std::string filler = path(".filler");
        const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (file < 0) return false;
        struct stat status {};
        bool done = false;
        // The file system's own blocks for the filler's extents take some too.
        for (int attempt = 0; attempt < 8 && !done && fstat(file, &status) == 0; ++attempt) {
            const uint64_t free = freeBytes();
            if (free <= bytes) {
                done = true;
                break;
            }
            done = fallocate(file, 0, status.st_size, off_t(free - bytes)) == 0 && freeBytes() <= bytes;
        }
        ::close(file);
        return done;
    }
    // Takes every block a program can still get. An ext4 keeps some blocks
    // for its own metadata that statvfs counts as free and that no file
    // gets, so `leaveFree(0)` cannot reach it; true once even one more block
    // is refused.
    bool fill() {
        leaveFree(0);
        const int file = ::open(path(".filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (file < 0) return false;
        struct stat status {};
        bool full = fstat(file, &status) == 0;
        off_t size = status.st_size;
        for (off_t chunk = off_t(1) << 20; full && chunk >= 4096; chunk /= 2) {
            while (fallocate(file, 0, size, chunk) == 0) size += chunk;
        }
        full = full && fallocate(file, 0, size, 4096) != 0 && errno == ENOSPC;
        ::close(file);
        return full;
    }
    // Gives back the space the filler took.
    void freeSpace() { ::unlink(path(".filler").c_str()); }

    bool remount(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount(nullptr, mountPoint().c_str(), nullptr, flags, kind == Kind::ext4 ? ext4Options : nullptr) ==
               0;
    }

    // Whether the disk (the image of an ext4) holds these bytes anywhere.
    bool diskHolds(const std::string& bytes) const {
        const std::string image = tree.read("disk.img");
        return kind == Kind::ext4 && image.find(bytes) != std::string::npos;
    }

    // What the disk holds now, as a machine that lost its power finds it:
    // a copy of the image, mounted (its journal replayed) on a folder of its
    // own. Only for an ext4.
    std::unique_ptr<SmallFileSystem> afterPowerCut() const {
        if (kind != Kind::ext4) {
            std::unique_ptr<SmallFileSystem> none(new SmallFileSystem());
            none->problem = "a power cut of a tmpfs";
            return none;
        }
        return copyOfImage(tree.path("disk.img"));
    }

    // The ext4 of an image file that something may be writing to, as a
    // machine that lost its power at this moment finds it: a copy, mounted on
    // a folder of its own.
    static std::unique_ptr<SmallFileSystem> copyOfImage(const std::string& original) {
        std::unique_ptr<SmallFileSystem> copy(new SmallFileSystem());
        const std::string image = copy->tree.path("disk.img");
        std::error_code failure;
        if (!std::filesystem::copy_file(original, image, failure)) {
            copy->problem = "copying the image";
            return copy;
        }
        copy->tree.makeDirectory("mounted");
        copy->mountImage(image);
        return copy;
    }

private:
    static constexpr const char* ext4Options = "commit=3600";

    SmallFileSystem() : kind(Kind::ext4) {}

    std::string mountPoint() const { return tree.path("mounted"); }

    bool run(const std::vector<std::string>& arguments) {
        const std::string log = tree.path("command.log");
        ChildProcess command;
        if (!command.start(arguments, log) || command.waitForExit() != 0) {
            problem = arguments[0] + " failed: " + tree.read("command.log");
            return false;
        }
        return true;
    }

    void mountImage(const std::string& image) {
        isMounted = run({"mount", "-t", "ext4", "-o", std::string("loop,") + ext4Options, image, mountPoint()});
    }

    TemporaryTree tree;  // destroyed after the file system is taken down
    Kind kind;
    bool isMounted = false;
    std::string problem;
};

} // namespace kestrel::test
