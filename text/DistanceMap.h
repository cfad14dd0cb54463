#pragma once
// Signed distance fields of glyph coverage bitmaps. Outlined and bold labels
// draw from these so the shader can widen and sharpen edges at any scale; the
// glyph edge sits at 128 and 16 steps make one pixel of distance.
#include <cstdint>
#include <vector>

namespace kestrel {

// A (width + 2 padding) x (rows + 2 padding) byte map, row-major, top row
// first, from a one-byte-per-pixel coverage bitmap of width x rows. Negative
// sizes or padding give an empty map.
std::vector<uint8_t> makeDistanceMap(const uint8_t* bitmap, int32_t width, int32_t rows, int32_t padding);

} // namespace kestrel
