#include "files/StorageWriteLog.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrel {
namespace {

// The header: the magic, the epoch, and a CRC of those 12 bytes.
constexpr char magic[8] = {'K', 'S', 'T', 'O', 'R', 'L', 'O', 'G'};
// A record: CRC, epoch, kind, key length, value length (each 32 bits, little
// endian as this machine writes them), then the key's and the value's bytes.
// The CRC covers everything after itself.
constexpr size_t recordHeadSize = 20;
// The store never lets its log grow past some tens of MiB: a longer file is
// damage, and only its start is read.
constexpr size_t longestRead = size_t(256) << 20;

uint32_t crcOf(const void* bytes, size_t length, uint32_t crc = 0) {
    const auto* data = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        const uInt piece = length > (1u << 30) ? (1u << 30) : uInt(length);
        crc = uint32_t(crc32(crc, data, piece));
        data += piece;
        length -= piece;
    }
    return crc;
}

uint32_t readWord(const char* at) {
    uint32_t word;
    memcpy(&word, at, sizeof word);
    return word;
}

void putWord(char* at, uint32_t word) { memcpy(at, &word, sizeof word); }

// Reads up to `length` bytes from the start of the file.
std::string readStart(int descriptor, size_t length) {
    std::string bytes(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(descriptor, &bytes[done], length - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

size_t StorageWriteLog::recordSize(size_t keyLength, size_t valueLength) {
    return recordHeadSize + keyLength + valueLength;
}

bool StorageWriteLog::open(const std::string& path, std::vector<StorageWrite>* found) {
    close();
    found->clear();
    descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) return false;
    // A second program on the same store would interleave its records with ours.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        close();
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        close();
        return false;
    }
    const std::string bytes = readStart(descriptor, std::min(size_t(status.st_size), longestRead));
    currentEpoch = 0;
    size_t at = headerSize;
    const bool headerRead = bytes.size() >= headerSize && memcmp(bytes.data(), magic, sizeof magic) == 0 &&
                            readWord(&bytes[12]) == crcOf(bytes.data(), 12);
    if (headerRead) {
        currentEpoch = readWord(&bytes[8]);
        readRecords(bytes, &at, found);
    }
    end = at;
    // What follows the last whole record can never be read: records of an
    // earlier epoch, which a save leaves behind, or a torn or damaged record
    // (reported). It goes, so that no record the next writes leave
    // uncovered can be read as one of theirs.
    const bool damaged = headerRead ? at < bytes.size() && (bytes.size() - at < 8 || readWord(&bytes[at + 4]) == currentEpoch)
                                    : status.st_size > 0;
    if (damaged) {
        printf("Error in localStorage: %zu bytes of %s do not read as whole writes, and are dropped\n",
               size_t(status.st_size) - std::min(end, size_t(status.st_size)), path.c_str());
    }
    if (size_t(status.st_size) > end) {
        if (ftruncate(descriptor, off_t(end)) != 0) {
            close();
            return false;
        }
    }
    return true;
}

void StorageWriteLog::readRecords(const std::string& bytes, size_t* position, std::vector<StorageWrite>* found) {
    size_t at = *position;
    while (bytes.size() - at >= recordHeadSize) {
        const char* head = &bytes[at];
        const uint32_t kind = readWord(head + 8);
        const size_t keyLength = readWord(head + 12);
        const size_t valueLength = readWord(head + 16);
        const bool known = kind == uint32_t(StorageWrite::Kind::set) || kind == uint32_t(StorageWrite::Kind::remove);
        if (readWord(head + 4) != currentEpoch || !known) break;
        if (keyLength > bytes.size() - at - recordHeadSize ||
            valueLength > bytes.size() - at - recordHeadSize - keyLength) {
            break;
        }
        const size_t size = recordSize(keyLength, valueLength);
        if (readWord(head) != crcOf(head + 4, size - 4)) break;
        const char* key = head + recordHeadSize;
        found->push_back({StorageWrite::Kind(kind), std::string(key, keyLength),
                          std::string(key + keyLength, valueLength)});
        at += size;
    }
    *position = at;
}

StorageWriteLog& StorageWriteLog::operator=(StorageWriteLog&& other) noexcept {
    if (this == &other) return *this;
    close();
    std::swap(descriptor, other.descriptor);
    std::swap(currentEpoch, other.currentEpoch);
    std::swap(end, other.end);
    return *this;
}

void StorageWriteLog::close() {
    if (descriptor >= 0) ::close(descriptor);  // closing also releases the lock
    descriptor = -1;
    currentEpoch = 0;
    end = headerSize;
}

bool StorageWriteLog::writeAt(const void* bytes, size_t length, size_t offset) {
    const auto* data = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = pwrite(descriptor, data, length, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        offset += size_t(written);
        length -= size_t(written);
    }
    return true;
}

bool StorageWriteLog::append(StorageWrite::Kind kind, const std::string& key, const std::string& value) {
    if (descriptor < 0 || key.size() > UINT32_MAX || value.size() > UINT32_MAX) return false;
    const size_t size = recordSize(key.size(), value.size());
    record.resize(size);
    char* head = &record[0];
    putWord(head + 4, currentEpoch);
    putWord(head + 8, uint32_t(kind));
    putWord(head + 12, uint32_t(key.size()));
    putWord(head + 16, uint32_t(value.size()));
    memcpy(head + recordHeadSize, key.data(), key.size());
    memcpy(head + recordHeadSize + key.size(), value.data(), value.size());
    putWord(head, crcOf(head + 4, size - 4));
    // A write that stops part-way leaves a torn record, which reading stops
    // at; the next record overwrites it.
    if (!writeAt(record.data(), size, end)) return false;
    end += size;
    return true;
}

bool StorageWriteLog::restart(uint32_t epoch) {
    if (descriptor < 0) return false;
    char header[headerSize];
    memcpy(header, magic, sizeof magic);
    putWord(header + 8, epoch);
    putWord(header + 12, crcOf(header, 12));
    if (!writeAt(header, sizeof header, 0)) return false;
    // The records of the earlier epoch stay behind, unread. A file that a
    // long backlog grew is cut back; if that fails, they only stay longer.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && size_t(status.st_size) > (size_t(4) << 20)) {
        const int cut = ftruncate(descriptor, off_t(headerSize));
        (void)cut;
    }
    currentEpoch = epoch;
    end = headerSize;
    return true;
}

} // namespace kestrel
