#pragma once
// Writes the primitives of the Spine 3.8 binary format (big-endian ints and
// floats, varints, length-prefixed strings), for tests and benchmarks that
// build .skel data by hand.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace spine::test {

class SkelBytes {
public:
    SkelBytes& byte(int value) {
        data.push_back(static_cast<char>(value));
        return *this;
    }
    SkelBytes& flag(bool value) { return byte(value ? 1 : 0); }
    // Plain varint, or zig-zag when not optimizing for positive values.
    SkelBytes& varint(int value, bool optimizePositive = true) {
        uint32_t bits = optimizePositive ? static_cast<uint32_t>(value)
                                         : (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
        do {
            const uint8_t low = bits & 0x7f;
            bits >>= 7;
            byte(bits != 0 ? low | 0x80 : low);
        } while (bits != 0);
        return *this;
    }
    SkelBytes& integer(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<int>((value >> shift) & 0xff));
        return *this;
    }
    SkelBytes& floats(std::initializer_list<float> values) {
        for (float value : values) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            integer(bits);
        }
        return *this;
    }
    // Null for no string.
    SkelBytes& string(const char* text) {
        if (text == nullptr) return varint(0);
        varint(static_cast<int>(std::strlen(text)) + 1);
        data += text;
        return *this;
    }
    SkelBytes& string(const std::string& text) { return string(text.c_str()); }

    std::string data;
};

} // namespace spine::test
