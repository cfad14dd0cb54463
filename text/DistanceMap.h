#pragma once
// Signed distance fields of glyph coverage bitmaps. Outlined and bold labels
// draw from these so the shader can widen and sharpen edges at any scale; the
// glyph edge sits at 128 and 16 steps make one pixel of distance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/GlyphBitmap.h"

namespace kestrel {

// A (width + 2 padding) x (rows + 2 padding) byte map, row-major, top row
// first, from a one-byte-per-pixel coverage bitmap of width x rows. Negative
// sizes or padding give an empty map.
std::vector<uint8_t> makeDistanceMap(const uint8_t* bitmap, int32_t width, int32_t rows, int32_t padding);

// The padding of a glyph's distance field on every side: a fifth of the
// glyph's larger side, at least 3 pixels.
int64_t distanceFieldPadding(int64_t width, int64_t height);

// The glyph a one-byte coverage glyph's distance field is, without its
// pixels: size and rectangle grown by the padding on every side, the padding
// kept. What a place for the field needs before the field is made.
GlyphBitmap distanceFieldShape(const GlyphBitmap& coverage);

// Turns a one-byte coverage glyph into its distance field (its shape, with
// the map of its pixels); a glyph of another format stays as it is.
void makeDistanceField(GlyphBitmap& glyph);

// Frees the calling thread's scratch of the maps when it holds more than
// that many pixels, so that a thread that made one huge field does not keep
// its memory.
void releaseDistanceMapScratchAbove(size_t pixels);

} // namespace kestrel
