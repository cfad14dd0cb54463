#include "text/CoverageSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestrel {
namespace {

// Liang-Barsky: cuts the segment to the box; false when it misses the box.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double minX, double minY, double maxX,
                 double maxY) {
    const double dx = x1 - x0, dy = y1 - y0;
    double enter = 0.0, leave = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - minX, maxX - x0, y0 - minY, maxY - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) enter = std::max(enter, t);
        else leave = std::min(leave, t);
        if (enter > leave) return false;
    }
    x1 = x0 + leave * dx;
    y1 = y0 + leave * dy;
    x0 += enter * dx;
    y0 += enter * dy;
    return true;
}

// max(target, source) over one block of N bytes, into `out`. The block has no
// aliasing and a known size, so the compiler turns it into vector maxima.
template <size_t N>
void largerBlock(const uint8_t* __restrict target, const uint8_t* __restrict source, uint8_t* __restrict out) {
    for (size_t k = 0; k < N; ++k) out[k] = std::max(target[k], source[k]);
}

// The first blocks of N bytes of a row, then its last block, which may overlap
// the one before: a byte's larger value is the same from either block. The
// last block is read before anything is written, so no read waits on a store
// it only partly overlaps.
template <size_t N>
void keepLargerInBlocks(uint8_t* target, const uint8_t* source, size_t count) {
    uint8_t last[N];
    largerBlock<N>(target + count - N, source + count - N, last);
    for (size_t i = 0; i + N < count; i += N) {
        uint8_t block[N];
        largerBlock<N>(target + i, source + i, block);
        std::memcpy(target + i, block, N);
    }
    std::memcpy(target + count - N, last, N);
}

// target = max(target, source) byte by byte: a glyph's short rows take two
// blocks instead of a loop over their last bytes.
void keepLargerCoverage(uint8_t* target, const uint8_t* source, size_t count) {
    if (count >= 16)
        keepLargerInBlocks<16>(target, source, count);
    else if (count >= 8)
        keepLargerInBlocks<8>(target, source, count);
    else if (count >= 4)
        keepLargerInBlocks<4>(target, source, count);
    else
        for (size_t i = 0; i < count; ++i) target[i] = std::max(target[i], source[i]);
}

} // namespace

void CoverageSurface::reset(int32_t newWidth, int32_t newHeight) {
    covered = changed = PixelRect{};
    if (newWidth < 1 || newHeight < 1) {
        width = height = 0;
        std::vector<uint8_t>().swap(pixels);
        return;
    }
    width = newWidth;
    height = newHeight;
    pixels.assign(size_t(width) * size_t(height), 0);
}

uint8_t CoverageSurface::coverageAt(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[size_t(y) * size_t(width) + size_t(x)];
}

void CoverageSurface::drawGlyph(const GlyphBitmap& glyph, int32_t x, int32_t y, const PixelRect& clip) {
    if (glyph.format != GlyphPixelFormat::Gray || glyph.pixels.size() < size_t(glyph.width) * size_t(glyph.height)) {
        return;
    }
    const PixelRect glyphArea{x, y, int32_t(std::min<int64_t>(int64_t(x) + glyph.width, INT32_MAX)),
                              int32_t(std::min<int64_t>(int64_t(y) + glyph.height, INT32_MAX))};
    const PixelRect area = intersect(intersect(glyphArea, clip), bounds());
    if (area.isEmpty()) return;
    covered = unite(covered, area);
    changed = unite(changed, area);
    for (int32_t row = area.top; row < area.bottom; ++row) {
        const uint8_t* source = glyph.pixels.data() + size_t(row - y) * size_t(glyph.width) + size_t(area.left - x);
        uint8_t* target = pixels.data() + size_t(row) * size_t(width) + size_t(area.left);
        keepLargerCoverage(target, source, size_t(area.right - area.left));
    }
}

void CoverageSurface::stamp(int32_t centreX, int32_t centreY, int32_t penWidth) {
    const int32_t before = (penWidth - 1) / 2;
    const PixelRect square{centreX - before, centreY - before, centreX - before + penWidth,
                           centreY - before + penWidth};
    const PixelRect area = intersect(square, bounds());
    if (area.isEmpty()) return;
    covered = unite(covered, area);
    changed = unite(changed, area);
    for (int32_t row = area.top; row < area.bottom; ++row) {
        std::memset(pixels.data() + size_t(row) * size_t(width) + size_t(area.left), 255,
                    size_t(area.right - area.left));
    }
}

void CoverageSurface::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t penWidth) {
    if (isEmpty()) return;
    penWidth = std::max(penWidth, 1);
    // Only the part of the line that can touch the surface is walked, so far-away
    // end points cost nothing.
    const double margin = penWidth;
    double ax = x0, ay = y0, bx = x1, by = y1;
    if (!clipSegment(ax, ay, bx, by, -margin, -margin, width + margin, height + margin)) return;
    int32_t x = int32_t(std::lround(ax)), y = int32_t(std::lround(ay));
    const int32_t endX = int32_t(std::lround(bx)), endY = int32_t(std::lround(by));
    const int32_t dx = std::abs(endX - x), dy = -std::abs(endY - y);
    const int32_t stepX = x < endX ? 1 : -1, stepY = y < endY ? 1 : -1;
    int32_t error = dx + dy;
    for (;;) {
        stamp(x, y, penWidth);
        if (x == endX && y == endY) break;
        const int32_t doubled = 2 * error;
        if (doubled >= dy) { error += dy; x += stepX; }
        if (doubled <= dx) { error += dx; y += stepY; }
    }
}

void CoverageSurface::clear(const PixelRect& area) {
    // Outside the covered area every byte is 0 already.
    const PixelRect clipped = intersect(intersect(area, bounds()), covered);
    if (clipped.isEmpty()) return;
    for (int32_t row = clipped.top; row < clipped.bottom; ++row) {
        std::memset(pixels.data() + size_t(row) * size_t(width) + size_t(clipped.left), 0,
                    size_t(clipped.right - clipped.left));
    }
    if (clipped.left == covered.left && clipped.top == covered.top && clipped.right == covered.right &&
        clipped.bottom == covered.bottom) {
        covered = PixelRect{};
    }
}

} // namespace kestrel
