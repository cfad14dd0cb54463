#pragma once
// Compressed data: zlib and gzip streams in memory, gzip files, and the CCZ
// container (a zlib stream behind a 16-byte header, optionally masked).
// Every output buffer is malloc'd and belongs to the caller, who frees it with
// free(). On failure the output pointer is set to null.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

class ArchiveUtils {
public:
    // No inflated buffer, gzip file or CCZ payload may grow beyond this many
    // bytes: the data is outside input and must not make us allocate without
    // limit.
    static constexpr size_t maxInflatedSize = size_t(256) << 20;
    static constexpr size_t defaultInflateHint = 0x40000;

    // Inflates a zlib or gzip stream. Returns the inflated length, or 0 on any
    // failure (bad or truncated data, output above maxInflatedSize).
    static ssize_t inflateBuffer(const unsigned char* in, size_t inLength, unsigned char** out);
    static ssize_t inflateBufferWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                         size_t firstBufferSize);

    static bool hasGzipHeader(const unsigned char* bytes, size_t length);
    static bool hasCczHeader(const unsigned char* bytes, size_t length);

    // Unpacks a CCZ container. A masked container is unmasked in place, so the
    // caller's bytes change. Returns the uncompressed length, or -1.
    static int unpackCczBuffer(unsigned char* bytes, size_t length, unsigned char** out);
    // Key words of the masked container's keystream.
    static void setCczKeyPart(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);

    // File forms: read through FileUtils; -1 when the file is missing, empty or
    // bad.
    static int unpackCczFile(const std::string& path, unsigned char** out);
    static int inflateGzipFile(const std::string& path, unsigned char** out);
    static bool isCczFile(const std::string& path);
    static bool isGzipFile(const std::string& path);
};

} // namespace kestrel
