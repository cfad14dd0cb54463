/*
 * Encrypts and decrypts byte buffers in two layers. The byte functions pack the input into words,
 * run the word cipher over them in place and unpack the result into a new buffer. Encryption adds
 * the data length as a last word before enciphering; decryption uses that word to drop the padding
 * and to reject results that make no sense.
 */
#include "files/Xxtea.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kestrel {
namespace {

constexpr uint32_t delta = 0x9e3779b9;

// y is the word after the one being changed and z the word before it, wrapping round at the ends.
// Deciphering must pass the same values as enciphering did, or the subtraction does not undo the
// addition.
inline uint32_t mix(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const uint32_t* key) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

// Short arrays get more cycles: 2 words take 32, 52 words take 7 and longer arrays 6. Both callers
// return early for n below 2, which also keeps 0 out of the division.
uint32_t cyclesFor(size_t n) { return static_cast<uint32_t>(6 + 52 / n); }

} // namespace

void xxteaEncipherWords(uint32_t* v, size_t n, const uint32_t key[4]) {
    if (n < 2) return;
    uint32_t z = v[n - 1];
    uint32_t sum = 0;
    for (uint32_t cycles = cyclesFor(n); cycles > 0; --cycles) {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            uint32_t y = v[p + 1];
            z = v[p] += mix(sum, y, z, p, e, key);
        }
        // The last word's next neighbour is the first word, which this cycle has already changed.
        uint32_t y = v[0];
        z = v[n - 1] += mix(sum, y, z, p, e, key);
    }
}

void xxteaDecipherWords(uint32_t* v, size_t n, const uint32_t key[4]) {
    if (n < 2) return;
    uint32_t y = v[0];
    const uint32_t cycles = cyclesFor(n);
    // Starts from the sum enciphering ended on and counts down; both wrap at 32 bits in the same
    // way.
    uint32_t sum = cycles * delta;
    for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
        const uint32_t e = (sum >> 2) & 3;
        // Goes from the last word to the first, so each word is restored while its neighbours hold
        // the values they had when it was enciphered.
        size_t p = n - 1;
        for (; p > 0; --p) {
            uint32_t z = v[p - 1];
            y = v[p] -= mix(sum, y, z, p, e, key);
        }
        uint32_t z = v[n - 1];
        y = v[0] -= mix(sum, y, z, p, e, key);
        sum -= delta;
    }
}

} // namespace kestrel

namespace {

std::vector<uint32_t> wordsFromBytes(const unsigned char* bytes, uint32_t length, size_t extraWords) {
    // Rounds up to whole words and leaves unused bytes zero: 5 bytes and 1 extra word make 3
    // words.
    std::vector<uint32_t> words((size_t(length) + 3) / 4 + extraWords, 0);
    for (uint32_t i = 0; i < length; ++i) words[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    return words;
}

void keyWords(const unsigned char* key, uint32_t keyLength, uint32_t out[4]) {
    unsigned char block[16] = {};
    if (key != nullptr) memcpy(block, key, keyLength < 16 ? keyLength : 16);
    for (int i = 0; i < 4; ++i) {
        out[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                 uint32_t(block[4 * i + 3]) << 24;
    }
}

// Writes the first length bytes of the words and a zero byte into a new buffer.
unsigned char* bytesFromWords(const std::vector<uint32_t>& words, uint32_t length, uint32_t* resultLength) {
    auto* result = static_cast<unsigned char*>(malloc(size_t(length) + 1));
    if (result == nullptr) {
        *resultLength = 0;
        return nullptr;
    }
    for (uint32_t i = 0; i < length; ++i) result[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    result[length] = 0;
    *resultLength = length;
    return result;
}

} // namespace

extern "C" {

unsigned char* xxtea_encrypt(unsigned char* data, uint32_t dataLength, unsigned char* key, uint32_t keyLength,
                             uint32_t* resultLength) {
    *resultLength = 0;
    // The result holds a whole number of words plus the length word.
    if ((data == nullptr && dataLength > 0) || dataLength > UINT32_MAX - 8) return nullptr;
    std::vector<uint32_t> words = wordsFromBytes(data, dataLength, 1);
    words.back() = dataLength;
    uint32_t k[4];
    keyWords(key, keyLength, k);
    kestrel::xxteaEncipherWords(words.data(), words.size(), k);
    return bytesFromWords(words, static_cast<uint32_t>(words.size() * 4), resultLength);
}

unsigned char* xxtea_decrypt(unsigned char* data, uint32_t dataLength, unsigned char* key, uint32_t keyLength,
                             uint32_t* resultLength) {
    *resultLength = 0;
    if (data == nullptr || dataLength == 0) return nullptr;
    std::vector<uint32_t> words = wordsFromBytes(data, dataLength, 0);
    uint32_t k[4];
    keyWords(key, keyLength, k);
    kestrel::xxteaDecipherWords(words.data(), words.size(), k);
    const uint32_t stored = words.back();
    const uint32_t capacity = static_cast<uint32_t>(4 * (words.size() - 1));
    // The length must fall within the last data word. 12 input bytes leave a capacity of 8, so 5
    // to 8 are accepted; a wrong key nearly always gives a value outside that range.
    if (stored < capacity - 3 || stored > capacity) return nullptr;
    return bytesFromWords(words, stored, resultLength);
}

}
