/*
 * XORs words of a container with a keystream derived from a stored key. setKey and unmask share
 * one process-wide state behind its lock; the keystream is built by the first unmask after the key
 * changes and kept for later calls.
 */
#include "files/CczMask.h"

#include "files/Xxtea.h"

#include <cstring>
#include <mutex>

namespace kestrel::cczmask {
namespace {

constexpr size_t keystreamWords = 1024;
constexpr size_t denseWords = 512;  // every word of the first 2 KB is masked
constexpr size_t sparseStride = 64; // after that, one word in 64
constexpr size_t maskedRegionStart = 12;

struct MaskState {
    std::mutex lock;
    uint32_t key[4] = {};
    uint32_t keystream[keystreamWords] = {};
    bool built = false;
};

MaskState& state() {
    static MaskState instance;
    return instance;
}

// The fixed block that the key enciphers: a simple odd-multiplier sequence.
void fillFixedBlock(uint32_t* words) {
    for (size_t i = 0; i < keystreamWords; ++i) words[i] = uint32_t(i) * 0x9E3779B1u + 0x7F4A7C15u;
}

void buildKeystreamLocked(MaskState& s) {
    if (s.built) return;
    // Refilled before each build, since enciphering overwrites the block in place.
    fillFixedBlock(s.keystream);
    xxteaEncipherWords(s.keystream, keystreamWords, s.key);
    s.built = true;
}

// The word is put together byte by byte, so the result does not depend on the machine's byte order
// or on the region being aligned.
void xorWordAt(unsigned char* region, size_t wordIndex, uint32_t mask) {
    unsigned char* p = region + wordIndex * 4;
    uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    word ^= mask;
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

} // namespace

void setKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
    MaskState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const uint32_t words[4] = {k0, k1, k2, k3};
    if (memcmp(words, s.key, sizeof words) != 0) {
        memcpy(s.key, words, sizeof words);
        s.built = false;
    }
}

void unmask(unsigned char* container, size_t length) {
    if (length <= maskedRegionStart) return;
    MaskState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    buildKeystreamLocked(s);
    unsigned char* region = container + maskedRegionStart;
    // A tail of one to three bytes after the last whole word stays as it is.
    const size_t count = (length - maskedRegionStart) / 4;
    size_t word = 0;
    for (; word < count && word < denseWords; ++word) xorWordAt(region, word, s.keystream[word]);
    // The sparse part goes on from keystream word 512 and wraps: word 512 takes 512, word 576
    // takes 513, and after 1023 has been used word 33280 takes 0.
    size_t keyIndex = denseWords;
    for (; word < count; word += sparseStride) {
        xorWordAt(region, word, s.keystream[keyIndex]);
        keyIndex = (keyIndex + 1) % keystreamWords;
    }
}

} // namespace kestrel::cczmask
