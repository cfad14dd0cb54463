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

// Code points of UTF-8 text; bad sequences become U+FFFD.
std::u32string codePointsOf(const std::string& text) {
    const std::wstring wide = utf8ToWide(text);
    return std::u32string(wide.begin(), wide.end());
}

// Looked up once: every canvas starts with this face.
const std::string& defaultInterfaceFontFile() {
    static const std::string file = findInstalledFontFile(defaultInterfaceFamily, false);
    return file;
}

uint8_t channelByte(float channel) {
    return uint8_t(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

} // namespace

CanvasRenderingContext2DImpl::CanvasRenderingContext2DImpl()
    : defaultFont(CanvasFont::open(defaultInterfaceFontFile(), defaultInterfaceFontSize)),
      font(defaultFont), fontFamily(defaultInterfaceFamily), fontSize(defaultInterfaceFontSize) {}

void CanvasRenderingContext2DImpl::recreateBuffer(float newWidth, float newHeight) {
    width = newWidth;
    height = newHeight;
    pixelWidth = wholeNumber(newWidth);
    pixelHeight = wholeNumber(newHeight);
    if (!hasDrawableSize()) {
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
        surface.reset(0, 0);
        return;
    }
    // A fresh buffer, not the old one refilled: script may still view the old one.
    auto fresh = std::make_shared<Data>();
    fresh->adopt(zeroBytes, int32_t(bytes));
    buffer = std::move(fresh);
    surface.reset(pixelWidth, pixelHeight);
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
    paintSurface(surface.coveredArea());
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
    for (int32_t row = area.top; row < area.bottom; ++row) {
        std::memset(buffer->bytes() + (size_t(row) * size_t(pixelWidth) + size_t(area.left)) * 4, 0,
                    size_t(area.right - area.left) * 4);
    }
    surface.clear(area);
}

void CanvasRenderingContext2DImpl::fillRect(float x, float y, float areaWidth, float areaHeight) {
    if (!hasDrawableSize() || buffer->isEmpty()) return;
    const PixelRect area = canvasArea(x, y, areaWidth, areaHeight);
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
    const TextExtent extent = font->measure(codePointsOf(text));
    return Size(float(extent.width), float(extent.height));
}

void CanvasRenderingContext2DImpl::fillText(const std::string& text, float x, float y, float /*maxWidth*/) {
    if (text.empty() || !hasDrawableSize() || surface.isEmpty()) return;
    const std::u32string characters = codePointsOf(text);
    const TextExtent extent = font ? font->measure(characters) : TextExtent{};
    if (textAlign == 1) x -= float(extent.width) / 2.0f;
    else if (textAlign == 2) x -= float(extent.width);
    if (textBaseline == 0) y += float(fontSize);
    else if (textBaseline == 1) y += float(fontSize) / 2.0f;
    if (font) {
        y -= float(font->getAscender());
        font->draw(characters, wholeNumber(x), wholeNumber(y), extent, surface);
    }
    textWidth = extent.width;
    textHeight = extent.height;
    paintSurface(surface.coveredArea());
}

void CanvasRenderingContext2DImpl::paintSurface(const PixelRect& requested) {
    const size_t surfaceWidth = size_t(surface.getWidth());
    const size_t pixelCount = surfaceWidth * size_t(surface.getHeight());
    if (pixelCount == 0 || size_t(buffer->length()) != pixelCount * 4) return;
    const PixelRect area = intersect(requested, surface.bounds());
    if (area.isEmpty()) return;
    const float alpha = std::clamp(fillColour.a, 0.0f, 1.0f);
    const uint8_t red = channelByte(fillColour.r), green = channelByte(fillColour.g), blue = channelByte(fillColour.b);
    // Per coverage value, so the loop below is a table lookup of whole pixels.
    uint32_t painted[256];
    for (int c = 1; c < 256; ++c) {
        uint8_t pixel[4];
        if (premultiply) {
            pixel[0] = uint8_t(float(c) * std::clamp(fillColour.r, 0.0f, 1.0f) * alpha);
            pixel[1] = uint8_t(float(c) * std::clamp(fillColour.g, 0.0f, 1.0f) * alpha);
            pixel[2] = uint8_t(float(c) * std::clamp(fillColour.b, 0.0f, 1.0f) * alpha);
        } else {
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
        }
        pixel[3] = uint8_t(float(c) * alpha);
        std::memcpy(&painted[c], pixel, 4);
    }
    const size_t columns = size_t(area.right - area.left);
    for (int32_t row = area.top; row < area.bottom; ++row) {
        const size_t first = size_t(row) * surfaceWidth + size_t(area.left);
        const uint8_t* coverage = surface.data() + first;
        uint8_t* target = buffer->bytes() + first * 4;
        size_t column = 0;
        while (column < columns) {
            // Text leaves most of its box empty: runs of eight empty pixels are skipped at once.
            uint64_t eight = 0;
            if (column + 8 <= columns) std::memcpy(&eight, coverage + column, 8);
            if (column + 8 <= columns && eight == 0) {
                column += 8;
                continue;
            }
            const size_t end = std::min(columns, column + 8);
            for (; column < end; ++column) {
                const uint8_t c = coverage[column];
                if (c != 0) std::memcpy(target + column * 4, &painted[c], 4);
            }
        }
    }
}

void CanvasRenderingContext2DImpl::updateFont(const std::string& family, float size, bool bold) {
    fontFamily = family;
    fontSize = wholeNumber(size);
    const CanvasFaceChoice choice = chooseCanvasFace(family, getRegisteredFontFamilies());
    const std::string fontFile =
        choice.registeredFile.empty() ? findInstalledFontFile(choice.faceName, bold) : choice.registeredFile;
    font.reset();
    font = CanvasFont::open(fontFile, fontSize > 0 ? fontSize : defaultInterfaceFontSize);
    if (!font) {
        writeLog("E/jswrapper (276): Failed to create custom font(font name: %s, font size: %f), use default font.",
                 choice.faceName.c_str(), double(size));
        font = defaultFont;
    }
}

} // namespace kestrel
