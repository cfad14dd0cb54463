#pragma once
// MD5 digests as lower-case hex text, for checking downloaded hot-update
// assets against the digests their manifest gives.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel::extension {

class Md5 {
public:
    Md5();
    void update(const void* bytes, size_t count);
    // The digest of everything given so far, as 32 lower-case hex digits.
    std::string hexDigest();

    static std::string ofBytes(const void* bytes, size_t count);
    // Empty when the file cannot be read.
    static std::string ofFile(const std::string& path);

private:
    void transform(const unsigned char block[64]);
    uint32_t state[4];
    uint64_t length = 0;
    unsigned char pending[64];
    size_t pendingCount = 0;
};

} // namespace kestrel::extension
