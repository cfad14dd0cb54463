/*
 * Gives the bytes one pixel takes in each format; 0 means there is no pixel data.
 */
#include "text/GlyphBitmap.h"

namespace kestrel {

int32_t bytesPerGlyphPixel(GlyphPixelFormat format) {
    switch (format) {
    case GlyphPixelFormat::LuminanceAlpha: return 2;
    case GlyphPixelFormat::Gray: return 1;
    case GlyphPixelFormat::Lcd: return 3;
    case GlyphPixelFormat::Bgra: return 4;
    default: return 0;
    }
}

} // namespace kestrel
