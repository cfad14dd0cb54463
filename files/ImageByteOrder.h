#pragma once
// Fixed-order integer reads from file headers. Callers check bounds first.
#include <cstdint>
#include <cstring>

namespace kestrel {

inline uint16_t readLittle16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t readLittle32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint16_t readBig16(const unsigned char* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

inline bool hasBytesAt(const unsigned char* p, const char* text, size_t count)
{
    return std::memcmp(p, text, count) == 0;
}

} // namespace kestrel
