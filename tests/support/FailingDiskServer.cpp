// A disk that accepts writes and then fails them, for the tests: a FUSE file
// system of two files, "disk", which is the image file given on the command
// line, and "control", which steers it. A loop device over "disk" is the
// failing disk an ext4 is made on (tests/support/FailingDisk.h).
//
//   kestrel_failing_disk <image file> <mount point>
//
// Each line written to "control" is one command, done before the write returns:
//   data <first byte> <end byte> ...  the byte ranges where file contents may
//                                     lie (the rest is the file system's own:
//                                     its journal and metadata never fail)
//   journal <byte>                    where the ext4's journal starts: a block
//                                     the journal holds a copy of is metadata
//                                     (a folder or extent block made later, in
//                                     those ranges), and never fails either
//   fail   every later write that touches one of those ranges fails (EIO)
//   work   every write is written again
//   cut    every later write is dropped and reported done, as a machine that
//          loses its power drops what it had not yet written
// Reading "control" gives "<mode> failed <n> dropped <n>": the writes failed
// and dropped so far. Both files bypass the kernel's cache of the mount, so
// each write of the loop device reaches this program as it is made.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

enum class Mode { work, fail, cut };

struct Disk {
    int image = -1;
    std::mutex lock;
    Mode mode = Mode::work;
    std::vector<std::pair<uint64_t, uint64_t>> dataRanges;  // [first, end)
    uint64_t failed = 0;
    uint64_t dropped = 0;
    // The journal's format, once known, and the blocks it has held a copy of.
    bool journalKnown = false;
    size_t tagBytes = 0;
    size_t tailBytes = 0;
    bool tagsHave64Bits = false;
    bool tagsHave32BitFlags = false;
    std::unordered_set<uint64_t> metadataBlocks;
};

constexpr uint64_t blockSize = 4096;  // the ext4's, and its journal's
constexpr uint32_t journalMagic = 0xC03B3998;
constexpr uint32_t descriptorBlock = 1;

uint32_t bigEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

Disk disk;

uint32_t littleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[3]) << 24 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[1]) << 8 | bytes[0];
}

// Checks that the journal starts at the byte, and learns from the ext4's
// features how its descriptor blocks are written. The kernel gives the
// journal its features as it mounts, and writes them into the journal's own
// superblock only later, after its first commits: the ext4's superblock says
// which it gives (checksums version 3 with metadata checksums, 64-bit block
// numbers with 64-bit ext4s).
bool learnJournal(uint64_t offset) {
    unsigned char block[blockSize];
    unsigned char ext4[1024];
    if (pread(disk.image, block, blockSize, off_t(offset)) != ssize_t(blockSize) ||
        pread(disk.image, ext4, sizeof ext4, 1024) != ssize_t(sizeof ext4)) {
        return false;
    }
    const uint32_t type = bigEndian32(block + 4);
    if (bigEndian32(block) != journalMagic || (type != 3 && type != 4) || ext4[0x38] != 0x53 || ext4[0x39] != 0xEF) {
        return false;
    }
    const bool bits64 = (littleEndian32(ext4 + 0x60) & 0x80) != 0;
    const bool checksums = (littleEndian32(ext4 + 0x64) & 0x400) != 0;
    // A tag: the block number, a checksum and flags, the high half of the
    // number with 64-bit block numbers; with checksums version 3 the flags
    // take 32 bits and the tag is 16 bytes. A block checksum ends the block.
    disk.tagsHave32BitFlags = checksums;
    disk.tagsHave64Bits = bits64;
    disk.tagBytes = checksums ? 16 : 8 + (bits64 ? 4 : 0);
    disk.tailBytes = checksums ? 4 : 0;
    disk.journalKnown = true;
    return true;
}

// Notes every block that a descriptor block among the written ones lists:
// the journal holds a copy of it, so it is the file system's metadata.
void noteJournaledBlocks(const unsigned char* bytes, size_t size, uint64_t offset) {
    if (!disk.journalKnown || offset % blockSize != 0) return;
    constexpr uint32_t sameUuid = 0x2;
    constexpr uint32_t lastTag = 0x8;
    for (size_t at = 0; at + blockSize <= size; at += blockSize) {
        const unsigned char* block = bytes + at;
        if (bigEndian32(block) != journalMagic || bigEndian32(block + 4) != descriptorBlock) continue;
        size_t tag = 12;
        while (tag + disk.tagBytes <= blockSize - disk.tailBytes) {
            uint64_t number = bigEndian32(block + tag);
            if (disk.tagsHave64Bits) number |= uint64_t(bigEndian32(block + tag + 8)) << 32;
            const uint32_t flags = disk.tagsHave32BitFlags
                                       ? bigEndian32(block + tag + 4)
                                       : uint32_t(block[tag + 6]) << 8 | block[tag + 7];
            disk.metadataBlocks.insert(number);
            tag += disk.tagBytes + ((flags & sameUuid) != 0 ? 0 : 16);
            if ((flags & lastTag) != 0) break;
        }
    }
}

const char* modeName(Mode mode) { return mode == Mode::work ? "work" : mode == Mode::fail ? "fail" : "cut"; }

std::string controlText() {
    std::lock_guard<std::mutex> guard(disk.lock);
    return std::string(modeName(disk.mode)) + " failed " + std::to_string(disk.failed) + " dropped " +
           std::to_string(disk.dropped) + " metadata " + std::to_string(disk.metadataBlocks.size()) + "\n";
}

// Runs the commands of the text; false on one it does not know.
bool command(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::lock_guard<std::mutex> guard(disk.lock);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        if (word == "work") {
            disk.mode = Mode::work;
        } else if (word == "fail") {
            disk.mode = Mode::fail;
        } else if (word == "cut") {
            disk.mode = Mode::cut;
        } else if (word == "data") {
            disk.dataRanges.clear();
            uint64_t first = 0;
            uint64_t end = 0;
            while (words >> first >> end) disk.dataRanges.emplace_back(first, end);
        } else if (word == "journal") {
            uint64_t offset = 0;
            if (!(words >> offset) || !learnJournal(offset)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool isData(uint64_t offset, uint64_t size) {
    for (const auto& [first, end] : disk.dataRanges) {
        if (offset < end && offset + size > first) return true;
    }
    return false;
}

// Whether the write reaches a block of file contents: one in the data ranges
// that the journal never held.
bool touchesFileContents(uint64_t offset, uint64_t size) {
    for (uint64_t block = offset / blockSize; block * blockSize < offset + size; ++block) {
        if (isData(block * blockSize, blockSize) && disk.metadataBlocks.count(block) == 0) return true;
    }
    return false;
}

bool isDisk(const char* path) { return strcmp(path, "/disk") == 0; }
bool isControl(const char* path) { return strcmp(path, "/control") == 0; }

int getAttributes(const char* path, struct stat* status, fuse_file_info*) {
    memset(status, 0, sizeof *status);
    if (strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (isDisk(path)) {
        struct stat image {};
        if (fstat(disk.image, &image) != 0) return -errno;
        status->st_mode = S_IFREG | 0600;
        status->st_nlink = 1;
        status->st_size = image.st_size;
        return 0;
    }
    if (isControl(path)) {
        status->st_mode = S_IFREG | 0600;
        status->st_nlink = 1;
        status->st_size = 0;
        return 0;
    }
    return -ENOENT;
}

int listFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
    if (strcmp(path, "/") != 0) return -ENOENT;
    for (const char* name : {".", "..", "disk", "control"}) fill(buffer, name, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int openFile(const char* path, fuse_file_info* file) {
    if (!isDisk(path) && !isControl(path)) return -ENOENT;
    file->direct_io = 1;
    return 0;
}

int readFile(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (isControl(path)) {
        const std::string text = controlText();
        if (size_t(offset) >= text.size()) return 0;
        const size_t count = std::min(size, text.size() - size_t(offset));
        memcpy(buffer, text.data() + offset, count);
        return int(count);
    }
    if (!isDisk(path)) return -ENOENT;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(disk.image, buffer + done, size - done, offset + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -errno;
        if (got == 0) break;
        done += size_t(got);
    }
    return int(done);
}

int writeFile(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (isControl(path)) return command(std::string(buffer, size)) ? int(size) : -EINVAL;
    if (!isDisk(path)) return -ENOENT;
    {
        std::lock_guard<std::mutex> guard(disk.lock);
        if (disk.mode == Mode::cut) {
            ++disk.dropped;
            return int(size);
        }
        noteJournaledBlocks(reinterpret_cast<const unsigned char*>(buffer), size, uint64_t(offset));
        if (disk.mode == Mode::fail && touchesFileContents(uint64_t(offset), size)) {
            ++disk.failed;
            return -EIO;
        }
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(disk.image, buffer + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? -errno : -EIO;
        done += size_t(put);
    }
    return int(size);
}

// The image file is the disk: what this program has written to it is on the
// disk, so a flush has nothing left to do.
int syncFile(const char*, int, fuse_file_info*) { return 0; }

int truncateFile(const char* path, off_t, fuse_file_info*) { return isControl(path) ? 0 : -EPERM; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <image file> <mount point>\n", argv[0]);
        return 2;
    }
    disk.image = open(argv[1], O_RDWR | O_CLOEXEC);
    if (disk.image < 0) {
        fprintf(stderr, "%s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    fuse_operations operations{};
    operations.getattr = getAttributes;
    operations.readdir = listFolder;
    operations.open = openFile;
    operations.read = readFile;
    operations.write = writeFile;
    operations.fsync = syncFile;
    operations.truncate = truncateFile;
    // In the foreground (the test owns the process), one request at a time,
    // and open to the loop device's kernel threads.
    char* arguments[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                         const_cast<char*>("allow_other,fsname=kestrel-failing-disk")};
    return fuse_main(int(sizeof arguments / sizeof arguments[0]), arguments, &operations, nullptr);
}
