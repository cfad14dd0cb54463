#pragma once
// XXTEA, the corrected block TEA, over little-endian 32-bit words with a
// 128-bit key. Compiled scripts are encrypted with it, and the masked CCZ
// container's keystream is made with it.
#include <cstddef>
#include <cstdint>

namespace kestrel {

// Enciphers n words in place (n of 0 or 1 leaves them unchanged).
void xxteaEncipherWords(uint32_t* words, size_t n, const uint32_t key[4]);
void xxteaDecipherWords(uint32_t* words, size_t n, const uint32_t key[4]);

} // namespace kestrel

// The byte forms, exported with C linkage. The result is malloc'd (the caller
// frees it), has one zero byte after its counted length, and is null with a
// length of 0 on failure. A key shorter than 16 bytes is padded with zeros;
// only the first 16 bytes of a longer one are used.
extern "C" {
unsigned char* xxtea_encrypt(unsigned char* data, uint32_t dataLength, unsigned char* key,
                             uint32_t keyLength, uint32_t* resultLength);
unsigned char* xxtea_decrypt(unsigned char* data, uint32_t dataLength, unsigned char* key,
                             uint32_t keyLength, uint32_t* resultLength);
}
