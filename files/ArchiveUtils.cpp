/*
 * Unpacks zlib, gzip and CCZ data into malloc'd buffers that belong to the caller, who releases
 * them with free(). Each unpacking function clears *out at the start and sets it only on success,
 * so a failure leaves no buffer behind. The stream inflater reports failure as 0, the CCZ and gzip
 * file functions as -1. maxInflatedSize bounds the output buffers, so a small input cannot demand
 * unlimited memory. For masked CCZ data the key parts have to be set before unpacking.
 */
#include "files/ArchiveUtils.h"

#include "files/CczMask.h"
#include "files/FileUtils.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

constexpr size_t cczHeaderSize = 16;
constexpr size_t gzipFirstRead = 0x80000;

uint32_t readBigEndian32(const unsigned char* p) {
    // Widening each byte first matters: a top byte of 0x80 or more shifted left by 24 would not
    // fit in a signed int.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t readBigEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Frees the buffer, clears the caller's pointer and returns the failure value.
template <typename Result>
Result fail(unsigned char*& buffer, unsigned char** out, Result failure) {
    free(buffer);
    buffer = nullptr;
    *out = nullptr;
    return failure;
}

} // namespace

ssize_t ArchiveUtils::inflateBuffer(const unsigned char* in, size_t inLength, unsigned char** out) {
    return inflateBufferWithHint(in, inLength, out, defaultInflateHint);
}

ssize_t ArchiveUtils::inflateBufferWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                            size_t firstBufferSize) {
    *out = nullptr;
    // zlib counts input in a uInt, so a longer length would be cut off silently. A valid stream of
    // zero bytes also returns 0, but with *out set, and that buffer still has to be freed.
    if (in == nullptr || inLength == 0 || inLength > UINT_MAX) return 0;
    size_t capacity = firstBufferSize == 0 ? 1 : (firstBufferSize < maxInflatedSize ? firstBufferSize : maxInflatedSize);
    unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (buffer == nullptr) return 0;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(capacity);
    // 15 is the largest window, and adding 32 makes zlib recognise a zlib or a gzip header by
    // itself.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return fail<ssize_t>(buffer, out, 0);
    const auto failed = [&] {
        inflateEnd(&stream);
        return fail<ssize_t>(buffer, out, 0);
    };

    for (;;) {
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible. The space left tells why: none
        // means the output must grow, some means the input is used up.
        if (status != Z_OK && status != Z_BUF_ERROR) return failed();  // data, dictionary or memory error
        if (stream.avail_out != 0) return failed();  // the input ran out before the stream ended
        if (capacity >= maxInflatedSize) return failed();
        const size_t grown = capacity * 2 < maxInflatedSize ? capacity * 2 : maxInflatedSize;
        auto* bigger = static_cast<unsigned char*>(realloc(buffer, grown));
        if (bigger == nullptr) return failed();
        buffer = bigger;
        // realloc may have moved the block, so the write position is set anew at the old capacity,
        // which is exactly how much has been written.
        stream.next_out = buffer + capacity;
        stream.avail_out = static_cast<uInt>(grown - capacity);
        capacity = grown;
    }
    const size_t total = stream.total_out;
    inflateEnd(&stream);
    *out = buffer;
    return static_cast<ssize_t>(total);
}

bool ArchiveUtils::hasGzipHeader(const unsigned char* bytes, size_t length) {
    return bytes != nullptr && length > 1 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

bool ArchiveUtils::hasCczHeader(const unsigned char* bytes, size_t length) {
    // Asking for all 16 header bytes here lets unpackCczBuffer read its fields up to byte 15
    // without further tests.
    return bytes != nullptr && length >= cczHeaderSize && memcmp(bytes, "CCZ", 3) == 0 &&
           (bytes[3] == '!' || bytes[3] == 'p');
}

int ArchiveUtils::unpackCczBuffer(unsigned char* bytes, size_t length, unsigned char** out) {
    *out = nullptr;
    if (!hasCczHeader(bytes, length)) return -1;
    const uint16_t compression = readBigEndian16(bytes + 4);
    const uint16_t version = readBigEndian16(bytes + 6);
    if (bytes[3] == '!') {
        if (version > 2 || compression != 0) return -1;
    } else {
        if (version != 0 || compression != 0) return -1;
        // Works in place, so the caller's bytes are changed. The length field and payload are read
        // only afterwards.
        cczmask::unmask(bytes, length);
    }
    const uint32_t stated = readBigEndian32(bytes + 12);
    if (stated == 0 || stated > maxInflatedSize || stated > INT32_MAX) return -1;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(stated));
    if (buffer == nullptr) return -1;
    // In and out value: the room available going in, the bytes written coming out.
    uLongf produced = stated;
    const int status = uncompress(buffer, &produced, bytes + cczHeaderSize, static_cast<uLong>(length - cczHeaderSize));
    // A payload that inflates to less than the stated length would hand out
    // bytes that were never written: a corrupt container.
    if (status != Z_OK || produced != stated) return fail(buffer, out, -1);
    *out = buffer;
    return static_cast<int>(stated);
}

void ArchiveUtils::setCczKeyPart(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
    cczmask::setKey(k0, k1, k2, k3);
}

int ArchiveUtils::unpackCczFile(const std::string& path, unsigned char** out) {
    *out = nullptr;
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    if (data.isEmpty()) return -1;
    return unpackCczBuffer(data.bytes(), size_t(data.length()), out);
}

// Reads through gzread, which passes a file without a gzip header through unchanged, so plain
// files come back as they are.
int ArchiveUtils::inflateGzipFile(const std::string& path, unsigned char** out) {
    *out = nullptr;
    gzFile file = gzopen(FileUtils::getInstance()->getSuitableFOpen(path).c_str(), "rb");
    if (file == nullptr) return -1;
    size_t request = gzipFirstRead;
    size_t capacity = request;
    size_t total = 0;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (buffer == nullptr) {
        gzclose(file);
        return -1;
    }
    for (;;) {
        const int count = gzread(file, buffer + total, static_cast<unsigned>(request));
        if (count < 0) break;
        total += size_t(count);
        if (count == 0 || size_t(count) < request) {
            // A stream cut short ends the reads like the end of the file does.
            int error = Z_OK;
            gzerror(file, &error);
            if (error != Z_OK) break;
            gzclose(file);
            *out = buffer;
            return static_cast<int>(total);
        }
        // After a full read the request doubles and the buffer grows by the same amount, so free
        // space always equals the next request: reads of 512 KiB, 1 MiB and 2 MiB go with
        // capacities of 512 KiB, 1.5 MiB and 3.5 MiB. The limit is applied to the capacity, not to
        // the bytes read.
        request *= 2;
        if (capacity + request > maxInflatedSize) break;
        auto* bigger = static_cast<unsigned char*>(realloc(buffer, capacity + request));
        if (bigger == nullptr) break;
        buffer = bigger;
        capacity += request;
    }
    gzclose(file);
    return fail(buffer, out, -1);
}

// Fetches the file's data just to look at its header; unpackCczFile makes the same test, so asking
// first is not required.
bool ArchiveUtils::isCczFile(const std::string& path) {
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    return hasCczHeader(data.bytes(), size_t(data.length()));
}

bool ArchiveUtils::isGzipFile(const std::string& path) {
    Data data = FileUtils::getInstance()->getDataFromFile(path);
    return hasGzipHeader(data.bytes(), size_t(data.length()));
}

} // namespace kestrel
