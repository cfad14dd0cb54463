/*
 * Computes MD5 over input given in pieces of varying size. The update method gathers bytes in a
 * 64-byte buffer and passes each full block to transform, which folds it into the four state
 * words. Finishing sends the padding through update as well, so hexDigest alters the state and
 * must be the last call on an object.
 */
#include "hot-update/Md5.h"

#include <cstdio>
#include <cstring>

namespace kestrel::extension {
namespace {

const uint32_t sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// The counts run from 4 to 23, which keeps both shifts in rotateLeft below 32; a count of 0 would
// shift by 32, which is undefined.
const int shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                        14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

} // namespace

Md5::Md5() : state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::transform(const unsigned char block[64]) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        // Assembles words low byte first whatever the host's byte order: 01 02 03 04 becomes
        // 0x04030201. The casts keep the top byte from being shifted into the sign of an int.
        words[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
                   uint32_t(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Steps through the words in another order, using each once per sixteen rounds: round
            // 16 takes word 1, round 17 word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        // The old a is still needed here, so it is replaced only afterwards. The sums wrap modulo
        // 2^32, as MD5 requires.
        b = b + rotateLeft(a + f + sines[i] + words[g], shifts[i]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::update(const void* bytes, size_t count) {
    const auto* input = static_cast<const unsigned char*>(bytes);
    length += count;
    while (count > 0) {
        // Given 70 bytes and an empty buffer, the first pass takes 64 and transforms them, and the
        // second leaves 6 pending.
        const size_t take = std::min(count, sizeof(pending) - pendingCount);
        memcpy(pending + pendingCount, input, take);
        pendingCount += take;
        input += take;
        count -= take;
        if (pendingCount == sizeof(pending)) {
            transform(pending);
            pendingCount = 0;
        }
    }
}

std::string Md5::hexDigest() {
    // Must be taken before the padding, because update adds those bytes to length too.
    const uint64_t bits = length * 8;
    const unsigned char one = 0x80;
    const unsigned char zero = 0;
    // Pads to 56 bytes so that the 8 length bytes complete a block. Three pending bytes become 4
    // with the marker, then take 52 zeros; 60 pending bytes run over into one more block.
    update(&one, 1);
    while (pendingCount != 56) update(&zero, 1);
    unsigned char size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(size, 8);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : state) {
        // Low byte first, high digit first: 0x67452301 prints as "01234567".
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xff;
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
    }
    return hex;
}

std::string Md5::ofBytes(const void* bytes, size_t count) {
    Md5 digest;
    digest.update(bytes, count);
    return digest.hexDigest();
}

std::string Md5::ofFile(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return std::string();
    Md5 digest;
    unsigned char buffer[65536];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0) digest.update(buffer, count);
    // A count of 0 from fread means either end of file or an error, and ferror can tell them apart
    // only before fclose.
    const bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? std::string() : digest.hexDigest();
}

} // namespace kestrel::extension
