#pragma once
// One rendered glyph: its pixels, placement and advance.
#include <cstdint>
#include <vector>

#include "core/math/Rect.h"

namespace kestrel {

enum class GlyphPixelFormat : int32_t {
    LuminanceAlpha = 0, // 2 bytes per pixel
    Gray = 1,    // 1 byte per pixel: coverage
    Lcd = 2,     // 3 bytes per pixel
    Bgra = 3,    // 4 bytes per pixel
    Unknown = 4, // no pixel data
};

int32_t bytesPerGlyphPixel(GlyphPixelFormat format);

struct GlyphBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t padding = 0;
    std::vector<uint8_t> pixels;  // rows top to bottom, no row padding
    Rect rect;                    // x = bearing x, y = minus bearing y, size in pixels
    int32_t advance = 0;          // horizontal advance in pixels
    GlyphPixelFormat format = GlyphPixelFormat::Unknown;
};

} // namespace kestrel
