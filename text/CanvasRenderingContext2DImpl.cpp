#include "text/CanvasRenderingContext2DImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/TextEncoding.h"
#include "text/CanvasFontText.h"
#include "text/FontMatcher.h"
#include "text/RegisteredFontFamilies.h"

namespace kestrel {
namespace {

// The font drawn with until a font is set; its size matches the context's
// initial "10px sans-serif".
constexpr const char* defaultInterfaceFamily = "sans-serif";
constexpr int32_t defaultInterfaceFontSize = 10;

// The integer part, held well inside 32 bits so sums of two stay in range.
int32_t wholeNumber(float value) {
    constexpr float limit = float(INT32_MAX / 4);
    if (std::isnan(value)) return 0;
    return int32_t(std::clamp(value, -limit, limit));
}

// Code points of UTF-8 text up to its first NUL; each broken sequence becomes
// U+FFFD. Written into a string kept by the caller, so a call allocates
// nothing once the string has grown to the text's length.
void decodeCodePoints(const std::string& text, std::u32string& codePoints) {
    codePoints.clear();
    appendUtf8CodePoints(text.c_str(), text.c_str() + std::strlen(text.c_str()), codePoints);
}

// Looked up once: every canvas starts with this face.
const std::string& defaultInterfaceFontFile() {
    static const std::string file = findInstalledFontFile(defaultInterfaceFamily, false);
    return file;
}

// Why the canvas has no default font: what the line that says its text is not
// drawn gives as the reason.
std::string whyNoDefaultFont() {
    const std::string& file = defaultInterfaceFontFile();
    if (file.empty()) return "fontconfig finds no installed font";
    return "its default font " + file + " cannot be opened";
}

// Every canvas starts with the default font; without one, the process says
// once that canvas text cannot be drawn, and why.
std::shared_ptr<CanvasFont> openDefaultFont() {
    std::shared_ptr<CanvasFont> font = CanvasFont::open(defaultInterfaceFontFile(), defaultInterfaceFontSize,
                                                        FallbackFamily{defaultInterfaceFamily, false});
    static bool reported = false;
    if (!font && !reported) {
        reported = true;
        writeLog("E/jswrapper: canvas text cannot be drawn: %s", whyNoDefaultFont().c_str());
    }
    return font;
}

uint8_t channelByte(float channel) {
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are packed as R, G, B, A in memory order");

// The fill colour as the conversion from coverage needs it, worked out once per call.
struct PaintColour {
    float red, green, blue, alpha; // each clamped to 0..1
    uint32_t straightRgb;          // the colour's own bytes, for straight alpha
};

PaintColour paintColourOf(const CanvasColor& fill) {
    PaintColour colour;
    colour.red = std::clamp(fill.r, 0.0f, 1.0f);
    colour.green = std::clamp(fill.g, 0.0f, 1.0f);
    colour.blue = std::clamp(fill.b, 0.0f, 1.0f);
    colour.alpha = std::clamp(fill.a, 0.0f, 1.0f);
    colour.straightRgb = uint32_t(channelByte(fill.r)) | uint32_t(channelByte(fill.g)) << 8 |
                         uint32_t(channelByte(fill.b)) << 16;
    return colour;
}

// The pixel of one coverage value: alpha is coverage × alpha; premultiplied
// channels are coverage × channel × alpha, straight ones the colour's bytes.
// Without coverage the pixel keeps what the buffer holds (a filled rectangle,
// or nothing). No branch: the select is a mask, so whole rows vectorise.
template <bool Premultiplied>
inline uint32_t paintedPixel(uint32_t coverage, uint32_t old, const PaintColour& colour) {
    const float c = float(int32_t(coverage));
    uint32_t pixel = uint32_t(int32_t(c * colour.alpha)) << 24;
    if (Premultiplied) {
        pixel |= uint32_t(int32_t(c * colour.red * colour.alpha)) |
                 uint32_t(int32_t(c * colour.green * colour.alpha)) << 8 |
                 uint32_t(int32_t(c * colour.blue * colour.alpha)) << 16;
    } else {
        pixel |= colour.straightRgb;
    }
    const uint32_t keep = 0u - uint32_t(coverage == 0);
    return (pixel & ~keep) | (old & keep);
}

// Converts one row of coverage into RGBA pixels, sixteen at a time: a block
// has a fixed count and no aliasing, so the compiler turns it into vector code.
template <bool Premultiplied>
void paintRow(const uint8_t* __restrict coverage, uint8_t* __restrict target, size_t count, const PaintColour& colour) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // Text leaves most of its box empty: a block without coverage is skipped whole.
        uint64_t halves[2];
        std::memcpy(halves, coverage + i, sizeof halves);
        if ((halves[0] | halves[1]) == 0) continue;
        uint32_t pixels[16];
        std::memcpy(pixels, target + i * 4, sizeof pixels);
        for (size_t k = 0; k < 16; ++k) pixels[k] = paintedPixel<Premultiplied>(coverage[i + k], pixels[k], colour);
        std::memcpy(target + i * 4, pixels, sizeof pixels);
    }
    for (; i < count; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, target + i * 4, 4);
        pixel = paintedPixel<Premultiplied>(coverage[i], pixel, colour);
        std::memcpy(target + i * 4, &pixel, 4);
    }
}

} // namespace

CanvasRenderingContext2DImpl::CanvasRenderingContext2DImpl()
    : defaultFont(openDefaultFont()), font(defaultFont), fontFamily(defaultInterfaceFamily), fontSize(defaultInterfaceFontSize) {}

void CanvasRenderingContext2DImpl::recreateBuffer(float newWidth, float newHeight) {
    width = newWidth;
    height = newHeight;
    pixelWidth = wholeNumber(newWidth);
    pixelHeight = wholeNumber(newHeight);
    if (!hasDrawableSize()) {
        // The old buffer stays: what was drawn into it is painted first.
        paintPending();
        surface.reset(0, 0);
        return;
    }
    const size_t bytes = size_t(pixelWidth) * size_t(pixelHeight) * 4;
    void* zeroBytes = bytes <= maxCanvasBufferBytes ? std::calloc(bytes, 1) : nullptr;
    if (zeroBytes == nullptr) {
        writeLog("E/jswrapper: a canvas of %d x %d pixels needs %zu bytes; at most %zu can be given, "
                 "so nothing is drawn at this size.",
                 pixelWidth, pixelHeight, bytes, maxCanvasBufferBytes);
        pixelWidth = pixelHeight = 0;
        paintPending();
        surface.reset(0, 0);
        return;
    }
    // A fresh buffer, not the old one refilled: script may still view the old one.
    auto fresh = std::make_shared<Data>();
    fresh->adopt(zeroBytes, int32_t(bytes));
    buffer = std::move(fresh);
    surface.reset(pixelWidth, pixelHeight);
    painted = false;
    pendingArea = staleArea = PixelRect{};
}

void CanvasRenderingContext2DImpl::beginPath() {
    penWidth = wholeNumber(lineWidth);
}

void CanvasRenderingContext2DImpl::linePoint(float x, float y, int32_t& outX, int32_t& outY) const {
    outX = wholeNumber(x);
    outY = wholeNumber(height + float(fontSize) - y);
}

void CanvasRenderingContext2DImpl::moveTo(float x, float y) {
    linePoint(x, y, penX, penY);
}

void CanvasRenderingContext2DImpl::lineTo(float x, float y) {
    int32_t toX = 0, toY = 0;
    linePoint(x, y, toX, toY);
    surface.drawLine(penX, penY, toX, toY, penWidth);
    penX = toX;
    penY = toY;
}

void CanvasRenderingContext2DImpl::stroke() {
    askForPaint();
}

void CanvasRenderingContext2DImpl::saveContext() {
    savedState = DrawingState{font, penWidth};
}

void CanvasRenderingContext2DImpl::restoreContext() {
    if (!savedState) {
        writeLog("D/jswrapper (134): CanvasRenderingContext2DImpl restore context failed.");
        return;
    }
    font = savedState->font;
    penWidth = savedState->penWidth;
    savedState.reset();
}

PixelRect CanvasRenderingContext2DImpl::canvasArea(float x, float y, float areaWidth, float areaHeight) const {
    const int64_t left = std::max(wholeNumber(x), 0), top = std::max(wholeNumber(y), 0);
    const int64_t right = std::min<int64_t>(left + std::max(wholeNumber(areaWidth), 0), pixelWidth);
    const int64_t bottom = std::min<int64_t>(top + std::max(wholeNumber(areaHeight), 0), pixelHeight);
    return {int32_t(std::min<int64_t>(left, pixelWidth)), int32_t(std::min<int64_t>(top, pixelHeight)),
            int32_t(right), int32_t(bottom)};
}

void CanvasRenderingContext2DImpl::clearRect(float x, float y, float areaWidth, float areaHeight) {
    if (!hasDrawableSize() || buffer->isEmpty()) return;
    const PixelRect area = canvasArea(x, y, areaWidth, areaHeight);
    if (area.isEmpty()) return;
    paintPending();
    for (int32_t row = area.top; row < area.bottom; ++row) {
        std::memset(buffer->bytes() + (size_t(row) * size_t(pixelWidth) + size_t(area.left)) * 4, 0,
                    size_t(area.right - area.left) * 4);
    }
    surface.clear(area);
}

void CanvasRenderingContext2DImpl::fillRect(float x, float y, float areaWidth, float areaHeight) {
    if (!hasDrawableSize() || buffer->isEmpty()) return;
    const PixelRect area = canvasArea(x, y, areaWidth, areaHeight);
    if (area.isEmpty()) return;
    // The text under the rectangle is covered over now, and painted again by
    // the next text or stroke.
    paintPending();
    staleArea = unite(staleArea, intersect(area, surface.coveredArea()));
    const uint8_t pixel[4] = {channelByte(fillColour.r), channelByte(fillColour.g), channelByte(fillColour.b),
                              channelByte(fillColour.a)};
    for (int32_t row = area.top; row < area.bottom; ++row) {
        uint8_t* target = buffer->bytes() + (size_t(row) * size_t(pixelWidth) + size_t(area.left)) * 4;
        for (int32_t column = area.left; column < area.right; ++column, target += 4) {
            std::memcpy(target, pixel, 4);
        }
    }
}

Size CanvasRenderingContext2DImpl::measureText(const std::string& text) {
    if (text.empty() || !font) return Size(0.0f, 0.0f);
    decodeCodePoints(text, codePoints);
    const TextExtent extent = font->measure(codePoints);
    return Size(float(extent.width), float(extent.height));
}

void CanvasRenderingContext2DImpl::fillText(const std::string& text, float x, float y, float /*maxWidth*/) {
    if (text.empty() || !hasDrawableSize() || surface.isEmpty()) return;
    decodeCodePoints(text, codePoints);
    const CanvasTextLayout* layout = font ? &font->layOut(codePoints) : nullptr;
    const TextExtent extent = layout ? layout->extent : TextExtent{};
    if (textAlign == 1) x -= float(extent.width) / 2.0f;
    else if (textAlign == 2) x -= float(extent.width);
    if (textBaseline == 0) y += float(fontSize);
    else if (textBaseline == 1) y += float(fontSize) / 2.0f;
    if (font) {
        y -= float(font->getAscender());
        font->draw(*layout, wholeNumber(x), wholeNumber(y), extent, surface);
    }
    textWidth = extent.width;
    textHeight = extent.height;
    askForPaint();
}

void CanvasRenderingContext2DImpl::askForPaint() {
    const PixelRect drawn = surface.takeChangedArea();
    const bool sameColour = painted && paintPremultiplied == premultiply && paintColour.r == fillColour.r &&
                            paintColour.g == fillColour.g && paintColour.b == fillColour.b &&
                            paintColour.a == fillColour.a;
    if (sameColour) {
        pendingArea = unite(pendingArea, unite(drawn, staleArea));
    } else {
        pendingArea = surface.coveredArea();
        painted = true;
        paintColour = fillColour;
        paintPremultiplied = premultiply;
    }
    staleArea = PixelRect{};
    // A holder of the buffer reads it in place, without asking.
    if (buffer.use_count() > 1) paintPending();
}

void CanvasRenderingContext2DImpl::paintPending() const {
    if (pendingArea.isEmpty()) return;
    const PixelRect area = pendingArea;
    pendingArea = PixelRect{};
    paintSurface(area, paintColour, paintPremultiplied);
}

void CanvasRenderingContext2DImpl::repaintWholeSurface() {
    pendingArea = staleArea = PixelRect{};
    surface.takeChangedArea();
    painted = true;
    paintColour = fillColour;
    paintPremultiplied = premultiply;
    paintSurface(surface.bounds(), paintColour, paintPremultiplied);
}

void CanvasRenderingContext2DImpl::paintSurface(const PixelRect& requested, const CanvasColor& fill,
                                                bool premultiplied) const {
    const size_t surfaceWidth = size_t(surface.getWidth());
    const size_t pixelCount = surfaceWidth * size_t(surface.getHeight());
    if (pixelCount == 0 || size_t(buffer->length()) != pixelCount * 4) return;
    const PixelRect area = intersect(requested, surface.bounds());
    if (area.isEmpty()) return;
    const PaintColour colour = paintColourOf(fill);
    const size_t columns = size_t(area.right - area.left);
    for (int32_t row = area.top; row < area.bottom; ++row) {
        const size_t first = size_t(row) * surfaceWidth + size_t(area.left);
        if (premultiplied) paintRow<true>(surface.data() + first, buffer->bytes() + first * 4, columns, colour);
        else paintRow<false>(surface.data() + first, buffer->bytes() + first * 4, columns, colour);
    }
}

void CanvasRenderingContext2DImpl::updateFont(const std::string& family, float size, bool bold) {
    fontFamily = family;
    fontSize = wholeNumber(size);
    const CanvasFaceChoice choice = chooseCanvasFace(family, getRegisteredFontFamilies());
    const std::string fontFile =
        choice.registeredFile.empty() ? findInstalledFontFile(choice.faceName, bold) : choice.registeredFile;
    font.reset();
    font = CanvasFont::open(fontFile, fontSize > 0 ? fontSize : defaultInterfaceFontSize,
                            FallbackFamily{choice.faceName, bold});
    if (!font && defaultFont) {
        writeLog("E/jswrapper (276): Failed to create custom font(font name: %s, font size: %f), use default font.",
                 choice.faceName.c_str(), double(size));
        font = defaultFont;
    } else if (!font) {
        writeLog("E/jswrapper (276): Failed to create custom font(font name: %s, font size: %f), and there is no "
                 "default font: canvas text cannot be drawn: %s.",
                 choice.faceName.c_str(), double(size), whyNoDefaultFont().c_str());
    }
}

} // namespace kestrel
