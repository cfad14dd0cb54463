/*
 * Repacks bitmap rows without padding; with three rows and a negative pitch, output row 0 reads
 * stored row 2.
 */
#include "text/GlyphRows.h"

#include <cstring>

namespace kestrel {

std::vector<uint8_t> copyGlyphRows(const uint8_t* buffer, size_t rowBytes, size_t rows, int pitch) {
    std::vector<uint8_t> pixels(rowBytes * rows, 0);
    // Widened before negating, because the lowest int has no positive counterpart.
    const size_t stride = size_t(pitch < 0 ? -int64_t(pitch) : int64_t(pitch));
    if (rowBytes == 0 || buffer == nullptr || stride < rowBytes) return pixels;
    for (size_t row = 0; row < rows; ++row) {
        const size_t sourceRow = pitch >= 0 ? row : rows - 1 - row;
        std::memcpy(pixels.data() + row * rowBytes, buffer + sourceRow * stride, rowBytes);
    }
    return pixels;
}

} // namespace kestrel
