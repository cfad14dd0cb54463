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

// The header: the magic, the base epoch, and a CRC of those 12 bytes.
constexpr char magic[8] = {'K', 'S', 'T', 'O', 'R', 'L', 'G', '2'};
// The earlier form's header: the same, with the epoch of all its records.
constexpr char earlierMagic[8] = {'K', 'S', 'T', 'O', 'R', 'L', 'O', 'G'};
// A record: the marker, then its payload, in which every 0xFF byte is written
// as 0xFF 0x01, so that 0xFF 0x00 never appears inside a record. The payload:
// CRC, epoch, kind, key length, value length (each 32 bits, little endian as
// this machine writes them), then the key's and the value's bytes. The CRC
// covers everything after itself. (The earlier form wrote the payloads one
// after another, without markers or escapes.)
constexpr char markerByte = '\xFF';
constexpr char markerEnd = '\x00';
constexpr char escapedEnd = '\x01';
constexpr size_t markerSize = 2;
constexpr size_t payloadHeadSize = 20;
// The store never lets a file grow past some tens of MiB: a longer one is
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

bool isKnownKind(uint32_t kind) {
    return kind == uint32_t(StorageWrite::Kind::set) || kind == uint32_t(StorageWrite::Kind::remove);
}

// Whether the bytes start with a whole header of that magic.
bool hasHeader(std::string_view bytes, const char (&expected)[8]) {
    return bytes.size() >= StorageWriteLog::headerSize && memcmp(bytes.data(), expected, sizeof expected) == 0 &&
           readWord(&bytes[12]) == crcOf(bytes.data(), 12);
}

// Reads a record's payload, undoing the escapes, from just after its marker.
class Unescaper {
public:
    Unescaper(std::string_view bytes, size_t at) : bytes(bytes), position(at) {}

    // Appends the next `count` bytes of the payload; false when they are not
    // there whole (the file ends, a marker starts, or an 0xFF is followed by
    // neither escape), and then `resumeAt()` is where the next marker may be.
    bool read(uint64_t count, std::string* out) {
        while (count > 0) {
            if (position >= bytes.size()) return stopAt(bytes.size());
            const char* start = bytes.data() + position;
            const size_t window = size_t(std::min<uint64_t>(count, bytes.size() - position));
            const void* escape = memchr(start, static_cast<unsigned char>(markerByte), window);
            const size_t plain = escape == nullptr ? window : size_t(static_cast<const char*>(escape) - start);
            out->append(start, plain);
            position += plain;
            count -= plain;
            if (escape == nullptr) continue;
            if (position + 1 >= bytes.size()) return stopAt(bytes.size());
            const char next = bytes[position + 1];
            if (next != escapedEnd) return stopAt(next == markerEnd ? position : position + 1);
            out->push_back(markerByte);
            position += 2;
            --count;
        }
        return true;
    }

    size_t at() const { return position; }
    size_t resumeAt() const { return resume; }

private:
    bool stopAt(size_t where) {
        resume = where;
        return false;
    }

    std::string_view bytes;
    size_t position;
    size_t resume = 0;
};

// The earlier form: one epoch for the file, records without markers, read up
// to the first one that does not read whole. What follows was either left by
// an earlier epoch (every save of that form left it) or is damage: only a
// record of the file's own epoch, or a stub too short to tell, is damage.
StorageLogContents readEarlierForm(std::string_view bytes) {
    StorageLogContents contents;
    contents.headerRead = true;
    contents.baseEpoch = readWord(&bytes[8]);
    size_t at = StorageWriteLog::headerSize;
    while (bytes.size() - at >= payloadHeadSize) {
        const char* head = &bytes[at];
        const uint32_t kind = readWord(head + 8);
        const size_t keyLength = readWord(head + 12);
        const size_t valueLength = readWord(head + 16);
        if (readWord(head + 4) != contents.baseEpoch || !isKnownKind(kind)) break;
        if (keyLength > bytes.size() - at - payloadHeadSize ||
            valueLength > bytes.size() - at - payloadHeadSize - keyLength) {
            break;
        }
        const size_t size = payloadHeadSize + keyLength + valueLength;
        if (readWord(head) != crcOf(head + 4, size - 4)) break;
        const char* key = head + payloadHeadSize;
        contents.writes.push_back({contents.baseEpoch,
                                   {StorageWrite::Kind(kind), std::string(key, keyLength),
                                    std::string(key + keyLength, valueLength)}});
        at += size;
    }
    contents.readableEnd = at;
    const bool damaged =
        at < bytes.size() && (bytes.size() - at < 8 || readWord(&bytes[at + 4]) == contents.baseEpoch);
    if (damaged) contents.damagedBytes = bytes.size() - at;
    return contents;
}

// Reads the whole file, up to `length` bytes.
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

bool writeAt(int descriptor, const char* data, size_t length, size_t offset) {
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

void encodeRecord(std::string* out, uint32_t epoch, StorageWrite::Kind kind, std::string_view key,
                  std::string_view value) {
    const size_t payloadSize = payloadHeadSize + key.size() + value.size();
    out->resize(markerSize + payloadSize);
    char* payload = &(*out)[markerSize];
    (*out)[0] = markerByte;
    (*out)[1] = markerEnd;
    putWord(payload + 4, epoch);
    putWord(payload + 8, uint32_t(kind));
    putWord(payload + 12, uint32_t(key.size()));
    putWord(payload + 16, uint32_t(value.size()));
    memcpy(payload + payloadHeadSize, key.data(), key.size());
    memcpy(payload + payloadHeadSize + key.size(), value.data(), value.size());
    putWord(payload, crcOf(payload + 4, payloadSize - 4));
    // Text never holds an 0xFF byte, so most records need no escapes.
    size_t escapes = 0;
    for (const char* at = payload; (at = static_cast<const char*>(memchr(at, 0xFF, size_t(payload + payloadSize - at))));
         ++at) {
        ++escapes;
    }
    if (escapes == 0) return;
    out->resize(markerSize + payloadSize + escapes);
    char* start = &(*out)[markerSize];
    const char* source = start + payloadSize;
    char* target = start + payloadSize + escapes;
    while (source > start) {
        const char byte = *--source;
        if (byte == markerByte) *--target = escapedEnd;
        *--target = byte;
    }
}

} // namespace

StorageLogContents readStorageLog(std::string_view bytes) {
    if (hasHeader(bytes, earlierMagic)) return readEarlierForm(bytes);
    StorageLogContents contents;
    size_t at = 0;
    if (hasHeader(bytes, magic)) {
        contents.headerRead = true;
        contents.baseEpoch = readWord(&bytes[8]);
        at = StorageWriteLog::headerSize;
        contents.readableEnd = at;
    }
    std::string payload;
    while (at < bytes.size()) {
        const size_t marker = bytes.find(std::string_view("\xFF\x00", markerSize), at);
        if (marker == std::string_view::npos) {
            contents.damagedBytes += bytes.size() - at;
            break;
        }
        contents.damagedBytes += marker - at;
        Unescaper in(bytes, marker + markerSize);
        payload.clear();
        if (!in.read(payloadHeadSize, &payload)) {
            contents.damagedBytes += in.resumeAt() - marker;
            at = in.resumeAt();
            continue;
        }
        const uint32_t kind = readWord(&payload[8]);
        const uint64_t bodyLength = uint64_t(readWord(&payload[12])) + readWord(&payload[16]);
        if (!isKnownKind(kind) || !in.read(bodyLength, &payload)) {
            const size_t next = isKnownKind(kind) ? in.resumeAt() : in.at();
            contents.damagedBytes += next - marker;
            at = next;
            continue;
        }
        at = in.at();
        if (readWord(&payload[0]) != crcOf(&payload[4], payload.size() - 4)) {
            contents.damagedBytes += at - marker;
            continue;
        }
        const size_t keyLength = readWord(&payload[12]);
        contents.writes.push_back({readWord(&payload[4]),
                                   {StorageWrite::Kind(kind), payload.substr(payloadHeadSize, keyLength),
                                    payload.substr(payloadHeadSize + keyLength)}});
        contents.readableEnd = at;
    }
    return contents;
}

std::string storageLogHeader(uint32_t baseEpoch) {
    std::string header(StorageWriteLog::headerSize, '\0');
    memcpy(&header[0], magic, sizeof magic);
    putWord(&header[8], baseEpoch);
    putWord(&header[12], crcOf(header.data(), 12));
    return header;
}

std::string storageLogRecord(uint32_t epoch, StorageWrite::Kind kind, std::string_view key, std::string_view value) {
    std::string record;
    encodeRecord(&record, epoch, kind, key, value);
    return record;
}

size_t StorageWriteLog::recordSize(size_t keyLength, size_t valueLength) {
    return markerSize + payloadHeadSize + keyLength + valueLength;
}

bool StorageWriteLog::open(const std::string& databasePath, Found* found) {
    close();
    *found = Found();
    isWritable = true;
    bool anyEpoch = false;
    for (int index = 0; index < fileCount; ++index) {
        File& file = files[size_t(index)];
        file.path = databasePath + (index == 0 ? "-unsaved" : "-unsaved2");
        struct stat status {};
        const bool existed = stat(file.path.c_str(), &status) == 0;
        file.descriptor = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (file.descriptor < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
            // A folder the program may not write: the files are only read.
            isWritable = false;
            if (!existed) continue;
            file.descriptor = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        }
        // A second program on the same store would interleave its records with ours.
        if (file.descriptor < 0 || flock(file.descriptor, LOCK_EX | LOCK_NB) != 0 ||
            fstat(file.descriptor, &status) != 0) {
            close();
            return false;
        }
        found->created = found->created || !existed;
        const size_t size = size_t(status.st_size);
        const std::string bytes = readStart(file.descriptor, std::min(size, longestRead));
        StorageLogContents contents = readStorageLog(bytes);
        if (contents.damagedBytes > 0) {
            printf("Error in localStorage: %zu bytes of %s do not read as whole writes, and are passed over\n",
                   contents.damagedBytes, file.path.c_str());
        }
        // Bytes after the last whole record read as nothing: the file that
        // takes the writes loses them (see begin()), so that they are
        // reported once. A file too long to read whole keeps them.
        file.end = bytes.size() == size ? contents.readableEnd : size;
        file.hasWrites = !contents.writes.empty();
        uint32_t lowestWriteEpoch = UINT32_MAX;
        for (LoggedWrite& write : contents.writes) {
            file.highestEpoch = std::max(file.highestEpoch, write.epoch);
            lowestWriteEpoch = std::min(lowestWriteEpoch, write.epoch);
            found->writes.push_back(std::move(write));
        }
        // A header's epoch is the save its file was started for, which may
        // never have come (a session that wrote nothing): the next epoch
        // follows the writes alone, so that a store opened again and again
        // without writes keeps the epoch the database holds.
        found->highestEpoch = std::max(found->highestEpoch, file.highestEpoch);
        auto lowest = [&](uint32_t epoch) {
            found->lowestEpoch = anyEpoch ? std::min(found->lowestEpoch, epoch) : epoch;
            anyEpoch = true;
        };
        if (contents.headerRead) lowest(contents.baseEpoch);
        if (file.hasWrites) lowest(lowestWriteEpoch);
    }
    // Each epoch's writes are in one file, in its order.
    std::stable_sort(found->writes.begin(), found->writes.end(),
                     [](const LoggedWrite& a, const LoggedWrite& b) { return a.epoch < b.epoch; });
    return true;
}

bool StorageWriteLog::begin(uint32_t epoch) {
    if (!isWritable) return false;
    if (started) return true;
    // A file without writes is started afresh; else the writes go after the
    // newer file's (neither may be on the disk in the database yet).
    for (int index = 0; index < fileCount; ++index) {
        if (!files[size_t(index)].hasWrites) {
            inUse = index;
            started = reset(files[size_t(index)], epoch);
            return started;
        }
    }
    inUse = files[1].highestEpoch > files[0].highestEpoch ? 1 : 0;
    File& file = files[size_t(inUse)];
    struct stat status {};
    if (fstat(file.descriptor, &status) == 0 && size_t(status.st_size) > file.end &&
        ftruncate(file.descriptor, off_t(file.end)) != 0) {
        file.end = size_t(status.st_size);
    }
    started = true;
    return true;
}

bool StorageWriteLog::reset(File& file, uint32_t baseEpoch) {
    const std::string header = storageLogHeader(baseEpoch);
    if (ftruncate(file.descriptor, 0) != 0 || !writeAt(file.descriptor, header.data(), header.size(), 0)) {
        // A file left empty reads as one without writes.
        const int emptied = ftruncate(file.descriptor, 0);
        (void)emptied;
        file.end = 0;
        file.hasWrites = false;
        return false;
    }
    file.end = header.size();
    file.hasWrites = false;
    file.highestEpoch = 0;
    return true;
}

bool StorageWriteLog::restart(uint32_t epoch) {
    if (!takesWrites()) return false;
    const bool first = reset(files[0], epoch);
    const bool second = reset(files[1], epoch);
    inUse = 0;
    return first && second;
}

StorageWriteLog& StorageWriteLog::operator=(StorageWriteLog&& other) noexcept {
    if (this == &other) return *this;
    close();
    std::swap(files, other.files);
    std::swap(inUse, other.inUse);
    std::swap(isWritable, other.isWritable);
    std::swap(started, other.started);
    return *this;
}

void StorageWriteLog::close() {
    for (File& file : files) {
        if (file.descriptor >= 0) ::close(file.descriptor);  // closing also releases the lock
        file = File();
    }
    inUse = 0;
    isWritable = false;
    started = false;
}

bool StorageWriteLog::append(uint32_t epoch, StorageWrite::Kind kind, const std::string& key,
                             const std::string& value) {
    if (!takesWrites() || key.size() > UINT32_MAX || value.size() > UINT32_MAX) return false;
    File& file = files[size_t(inUse)];
    encodeRecord(&record, epoch, kind, key, value);
    if (!writeAt(file.descriptor, record.data(), record.size(), file.end)) {
        // A part written (the disk filled up) would read as damage.
        const int cut = ftruncate(file.descriptor, off_t(file.end));
        (void)cut;
        return false;
    }
    file.end += record.size();
    file.hasWrites = true;
    file.highestEpoch = std::max(file.highestEpoch, epoch);
    return true;
}

bool StorageWriteLog::startEpoch(uint32_t next, int64_t durable) {
    if (!takesWrites() || !files[size_t(inUse)].hasWrites) return false;
    File& other = files[size_t(1 - inUse)];
    if (other.descriptor < 0 || (other.hasWrites && int64_t(other.highestEpoch) > durable)) return false;
    if (!reset(other, next)) return false;
    inUse = 1 - inUse;
    return true;
}

} // namespace kestrel
