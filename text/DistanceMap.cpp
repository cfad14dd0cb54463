/*
 * Turns glyph coverage into a signed distance field by running one transform twice.
 * makeDistanceMap pads the bitmap with zeros, measures how far pixels lie outside the shape,
 * inverts the coverage, measures again for the inside, and joins both results into bytes. In each
 * run computeGradient has to come before edtaa3, which reads the edge's direction in partly
 * covered pixels from it. The working arrays live in one Scratch per thread, so threads do not
 * disturb each other, while a call overwrites what the last one on its thread left.
 */
#include "text/DistanceMap.h"

#include <algorithm>
#include <cmath>

namespace kestrel {
namespace {

constexpr double sqrt2 = 1.4142136;
// Means that no edge has been found yet. It is large enough to saturate the final clamp, so a
// bitmap without coverage gives 0 everywhere.
constexpr double farAway = 1000000.0;

// Scratch reused by every call on a thread; grown to the largest glyph seen.
struct Scratch {
    // The size of the latest map, not of the largest: resize lowers the sizes too, while the
    // vectors keep their capacity. The release check therefore belongs right after a huge map,
    // before a smaller one.
    size_t pixels() const { return image.size(); }
    std::vector<int16_t> distX, distY;
    std::vector<double> image, gradX, gradY, outside, inside;
    void resize(size_t n) {
        // The offsets may keep old values, as edtaa3 zeroes them itself. The image needs its
        // zeros: makeDistanceMap writes only the glyph's own pixels, not the padding.
        for (auto* v : {&distX, &distY}) v->resize(n);
        for (auto* v : {&image, &gradX, &gradY, &outside, &inside}) v->assign(n, 0.0);
    }
};

// Gives partly covered pixels a unit vector towards rising coverage, from weighted differences of
// their eight neighbours. Pixels on the map's rim lack some neighbours and keep a zero gradient.
void computeGradient(const double* img, int w, int h, double* gx, double* gy) {
    std::fill(gx, gx + size_t(w) * size_t(h), 0.0);
    std::fill(gy, gy + size_t(w) * size_t(h), 0.0);
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            if (img[k] > 0.0 && img[k] < 1.0) {
                gx[k] = -img[k - w - 1] - sqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] +
                        sqrt2 * img[k + 1] + img[k + w + 1];
                gy[k] = -img[k - w - 1] - sqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] +
                        sqrt2 * img[k + w] + img[k + w + 1];
                const double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0) {
                    const double root = std::sqrt(length);
                    gx[k] /= root;
                    gy[k] /= root;
                }
            }
        }
    }
}

// Distance from the pixel centre to the edge inside a pixel of coverage a
// whose edge runs across gradient (gx, gy).
double edgeDistance(double gx, double gy, double a) {
    // Across an upright or level edge the coverage gives the distance directly: a = 0.75 gives
    // -0.25, the centre lying a quarter pixel inside. Zero gradients leave here too, before the
    // division by their length.
    if (gx == 0.0 || gy == 0.0) return 0.5 - a;
    const double length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx / length);
    gy = std::fabs(gy / length);
    if (gx < gy) std::swap(gx, gy);
    // The coverage at which the edge stops cutting off just a corner triangle. Below it the area
    // grows with the square of the depth, up to 1 - a1 linearly, and beyond that the first case is
    // mirrored. At 45 degrees a1 is 0.5, and a = 0.125 gives 0.707 - 0.354 = 0.353.
    const double a1 = 0.5 * gy / gx;
    if (a < a1) return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1) return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

// Pixel c lies (xc, yc) away from its nearest edge pixel; (xi, yi) is the offset of the pixel
// being measured from that same edge pixel. Three pixels beside a fully covered one the result is
// 3 + (0.5 - 1) = 2.5.
double distanceTo(const double* img, const double* gx, const double* gy, int w, int c, int xc, int yc, int xi,
                  int yi) {
    const int closest = c - xc - yc * w;
    double a = std::clamp(img[closest], 0.0, 1.0);
    // An uncovered pixel holds no edge, so a neighbour that still points at itself has nothing to
    // offer.
    if (a == 0.0) return farAway;
    const double dx = xi, dy = yi;
    const double di = std::sqrt(dx * dx + dy * dy);
    const double df = di == 0.0 ? edgeDistance(gx[closest], gy[closest], a) : edgeDistance(dx, dy, a);
    return di + df;
}

// distx and disty hold each pixel's position minus that of its nearest edge pixel, and dist the
// distance to that edge. The sweeps pass these from neighbour to neighbour until a whole round
// changes nothing.
void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, int16_t* distx, int16_t* disty,
            double* dist) {
    const int n = w * h;
    for (int i = 0; i < n; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0) dist[i] = farAway;
        else if (img[i] < 1.0) dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        else dist[i] = 0.0;
    }
    // A gain has to exceed this to count, so rounding differences cannot keep the rounds going.
    constexpr double epsilon = 1e-3;
    // Tries the nearest edge of neighbour (i + offset) for pixel i.
    auto tryNeighbour = [&](int i, int offset, int ox, int oy, bool& changed) {
        const int c = i + offset;
        const int cdistx = distx[c], cdisty = disty[c];
        const int newdistx = cdistx + ox, newdisty = cdisty + oy;
        const double newdist = distanceTo(img, gx, gy, w, c, cdistx, cdisty, newdistx, newdisty);
        if (newdist < dist[i] - epsilon) {
            distx[i] = int16_t(newdistx);
            disty[i] = int16_t(newdisty);
            dist[i] = newdist;
            changed = true;
        }
    };
    bool changed;
    do {
        changed = false;
        // Top to bottom: each row left to right against the row above and the
        // left neighbour, then right to left against the right neighbour.
        for (int y = 1; y < h; ++y) {
            int i = y * w;
            // The ends of a row are handled apart from its middle, because a neighbour beyond the
            // end would be a pixel of another row.
            if (dist[i] > 0) {
                tryNeighbour(i, -w, 0, 1, changed);
                tryNeighbour(i, -w + 1, -1, 1, changed);
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                if (dist[i] <= 0) continue;
                tryNeighbour(i, -1, 1, 0, changed);
                tryNeighbour(i, -w - 1, 1, 1, changed);
                tryNeighbour(i, -w, 0, 1, changed);
                tryNeighbour(i, -w + 1, -1, 1, changed);
            }
            if (w > 1 && dist[i] > 0) {
                tryNeighbour(i, -1, 1, 0, changed);
                tryNeighbour(i, -w - 1, 1, 1, changed);
                tryNeighbour(i, -w, 0, 1, changed);
            }
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i) {
                if (dist[i] > 0) tryNeighbour(i, 1, -1, 0, changed);
            }
        }
        // Bottom to top, mirrored.
        for (int y = h - 2; y >= 0; --y) {
            int i = y * w + w - 1;
            if (dist[i] > 0) {
                tryNeighbour(i, w, 0, -1, changed);
                if (w > 1) tryNeighbour(i, w - 1, 1, -1, changed);
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                if (dist[i] <= 0) continue;
                tryNeighbour(i, 1, -1, 0, changed);
                tryNeighbour(i, w + 1, -1, -1, changed);
                tryNeighbour(i, w, 0, -1, changed);
                tryNeighbour(i, w - 1, 1, -1, changed);
            }
            if (w > 1 && dist[i] > 0) {
                tryNeighbour(i, 1, -1, 0, changed);
                tryNeighbour(i, w + 1, -1, -1, changed);
                tryNeighbour(i, w, 0, -1, changed);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                if (dist[i] > 0) tryNeighbour(i, -1, 1, 0, changed);
            }
        }
    } while (changed);
}

Scratch& threadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

} // namespace

std::vector<uint8_t> makeDistanceMap(const uint8_t* bitmap, int32_t width, int32_t rows, int32_t padding) {
    if (width < 0 || rows < 0 || padding < 0) return {};
    const int w = width + 2 * padding, h = rows + 2 * padding;
    const size_t n = size_t(w) * size_t(h);
    if (n == 0) return {};
    Scratch& scratch = threadScratch();
    scratch.resize(n);
    double* img = scratch.image.data();
    if (bitmap != nullptr) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                img[size_t(y + padding) * size_t(w) + size_t(x + padding)] = bitmap[size_t(y) * size_t(width) + size_t(x)] / 255.0;
    }
    double* gx = scratch.gradX.data();
    double* gy = scratch.gradY.data();
    computeGradient(img, w, h, gx, gy);
    edtaa3(img, gx, gy, w, h, scratch.distX.data(), scratch.distY.data(), scratch.outside.data());
    // More than half covered pixels are negative here and count only in the inside run. Coverage
    // 0.75 at an upright edge gives outside 0 and inside 0.25, hence 128 + 4 = 132.
    for (size_t i = 0; i < n; ++i) scratch.outside[i] = std::max(scratch.outside[i], 0.0);
    // Overwrites the image, so the outside distances have to be finished by now.
    for (size_t i = 0; i < n; ++i) img[i] = 1.0 - img[i];
    computeGradient(img, w, h, gx, gy);
    edtaa3(img, gx, gy, w, h, scratch.distX.data(), scratch.distY.data(), scratch.inside.data());
    for (size_t i = 0; i < n; ++i) scratch.inside[i] = std::max(scratch.inside[i], 0.0);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        // Eight pixels outside reach 0, and just under eight inside reach 255; anything farther is
        // clamped.
        const double value = 128.0 - 16.0 * (scratch.outside[i] - scratch.inside[i]);
        out[i] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
    return out;
}

int64_t distanceFieldPadding(int64_t width, int64_t height) {
    // The fraction is dropped: 24 x 18 gives 4, while 10 x 10 gives 2 and is raised to 3.
    return std::max<int64_t>(3, int64_t(0.2 * double(std::max(width, height))));
}

GlyphBitmap distanceFieldShape(const GlyphBitmap& coverage) {
    GlyphBitmap shape;
    shape.format = coverage.format;
    shape.advance = coverage.advance;
    shape.padding = int32_t(distanceFieldPadding(coverage.width, coverage.height));
    shape.width = coverage.width + 2 * shape.padding;
    shape.height = coverage.height + 2 * shape.padding;
    // The origin stays that of the coverage and only the size grows; the padding kept in the shape
    // tells by how much.
    shape.rect = coverage.rect;
    shape.rect.size.width += float(2 * shape.padding);
    shape.rect.size.height += float(2 * shape.padding);
    return shape;
}

void makeDistanceField(GlyphBitmap& glyph) {
    if (glyph.format != GlyphPixelFormat::Gray) return;
    GlyphBitmap field = distanceFieldShape(glyph);
    field.pixels = makeDistanceMap(glyph.pixels.data(), glyph.width, glyph.height, field.padding);
    glyph = std::move(field);
}

void releaseDistanceMapScratchAbove(size_t pixels) {
    Scratch& scratch = threadScratch();
    // Assigning a fresh Scratch gives the memory back, which shrinking the vectors' sizes would
    // not.
    if (scratch.pixels() > pixels) scratch = Scratch();
}

} // namespace kestrel
