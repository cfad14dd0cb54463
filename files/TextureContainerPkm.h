#pragma once
// PKM containers of ETC1 ("PKM 10") and ETC2 ("PKM 20") data: a 16-byte
// big-endian header followed by the compressed blocks.
#include <cstdint>

namespace kestrel {

constexpr int32_t pkmHeaderSize = 16;

// Both read exactly pkmHeaderSize bytes.
bool isPkm10(const unsigned char* header);
bool isPkm20(const unsigned char* header);

} // namespace kestrel
