#pragma once
// Builders of compressed test data: zlib and gzip streams and CCZ containers.
#include <cstdint>
#include <string>

namespace kestrel::test {

enum class StreamFormat { Zlib, Gzip };

std::string compressed(const std::string& bytes, StreamFormat format);
// A CCZ container: magic "CCZ" + last, then compression type, version, the
// reserved word and the stated length, then a zlib stream of the payload.
std::string cczContainer(const std::string& payload, char last = '!', uint16_t compression = 0,
                         uint16_t version = 2, int64_t statedLength = -1);

} // namespace kestrel::test
