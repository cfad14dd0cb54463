/*
 * Turns base64 text into bytes and back through 24-bit groups: four characters of 6 bits on one
 * side, three bytes on the other. Decoding looks characters up in a table built on first use from
 * the same alphabet that encoding indexes. Both directions handle the last, incomplete group after
 * the main loop.
 */
#include "files/Base64.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kestrel {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int notInAlphabet = -1;

std::array<int, 256> buildDecodeTable() {
    std::array<int, 256> table{};
    table.fill(notInAlphabet);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

const std::array<int, 256>& decodeTable() {
    static const std::array<int, 256> table = buildDecodeTable();
    return table;
}

} // namespace

// The buffer has room for the whole groups plus one more: 5 characters get 6 bytes and can fill 3.
// Empty input still gets a buffer, so it returns 0 with a non-null output, unlike an error.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out) {
    *out = static_cast<unsigned char*>(malloc(size_t(inLength) / 4 * 3 + 3));
    if (*out == nullptr) return 0;
    const auto& table = decodeTable();
    unsigned char* write = *out;
    unsigned int bits = 0;
    int pending = 0;
    unsigned int i = 0;
    for (; i < inLength && in[i] != '='; ++i) {
        int value = table[in[i]];
        if (value == notInAlphabet) continue;
        bits = (bits << 6) | unsigned(value);
        if (++pending == 4) {
            *write++ = static_cast<unsigned char>(bits >> 16);
            *write++ = static_cast<unsigned char>(bits >> 8);
            *write++ = static_cast<unsigned char>(bits);
            bits = 0;
            pending = 0;
        }
    }
    // A final group, padded or not, gives one byte per 8 whole bits. A lone
    // character holds no whole byte: dropped at the end of the text, an error
    // before a fill character.
    const bool stoppedAtFill = i < inLength;
    if (pending == 1 && stoppedAtFill) {
        fputs("base64Decode: encoding incomplete: at least 2 bits missing", stderr);
        free(*out);
        *out = nullptr;
        return 0;
    }
    // Two characters hold 12 bits, the low 4 of them spare: QQ is 16 and 16, so 1040, and 1040 >>
    // 4 is 65, the letter A. Three characters hold 18 bits with 2 spare.
    if (pending == 2) {
        *write++ = static_cast<unsigned char>(bits >> 4);
    } else if (pending == 3) {
        *write++ = static_cast<unsigned char>(bits >> 10);
        *write++ = static_cast<unsigned char>(bits >> 2);
    }
    return static_cast<int>(write - *out);
}

int base64EncodeBuffer(const unsigned char* in, unsigned int inLength, char** out) {
    // Rounded up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    const size_t textLength = (size_t(inLength) + 2) / 3 * 4;
    *out = static_cast<char*>(malloc(textLength + 1));
    if (*out == nullptr) return static_cast<int>(textLength);
    char* write = *out;
    unsigned int i = 0;
    for (; i + 2 < inLength; i += 3) {
        unsigned int group = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *write++ = alphabet[(group >> 18) & 63];
        *write++ = alphabet[(group >> 12) & 63];
        *write++ = alphabet[(group >> 6) & 63];
        *write++ = alphabet[group & 63];
    }
    if (i < inLength) {
        const bool pair = i + 1 < inLength;
        // Absent bytes count as zero bits: a single 0x41 becomes 0x410000, whose top two 6-bit
        // parts are both 16, giving QQ==.
        unsigned int group = (unsigned(in[i]) << 16) | (pair ? unsigned(in[i + 1]) << 8 : 0u);
        *write++ = alphabet[(group >> 18) & 63];
        *write++ = alphabet[(group >> 12) & 63];
        *write++ = pair ? alphabet[(group >> 6) & 63] : '=';
        *write++ = '=';
    }
    *write = '\0';
    return static_cast<int>(textLength);
}

} // namespace kestrel
