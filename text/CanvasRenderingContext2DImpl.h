#pragma once
// Draws the canvas: text and lines as coverage on an off-screen surface, which
// is then painted into an RGBA pixel buffer in the fill colour. The painting
// waits until the pixels are read and covers only what was drawn since the
// last read, so a call costs what its glyphs cover, not what the canvas holds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Data.h"
#include "core/math/Size.h"
#include "text/CanvasFont.h"
#include "text/CoverageSurface.h"

namespace kestrel {

struct CanvasColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// The largest pixel buffer a canvas may have: what a Data can hold.
constexpr size_t maxCanvasBufferBytes = size_t(INT32_MAX);

class CanvasRenderingContext2DImpl {
public:
    CanvasRenderingContext2DImpl();

    // A new zero buffer and surface at the size. Below 1 in either direction, or
    // larger than a canvas may be, the surface is dropped and the old buffer stays.
    void recreateBuffer(float width, float height);
    // The pixels, every drawing call painted in.
    const Data& getDataRef() const {
        paintPending();
        return *buffer;
    }
    // The same buffer, kept alive for as long as the caller holds it: script
    // views the pixels through it without a copy. A new size makes a new buffer.
    // While anyone holds it, each drawing call paints its pixels at once.
    std::shared_ptr<const Data> shareData() const {
        paintPending();
        return buffer;
    }
    // Paints every covered surface pixel into the buffer again in the fill
    // colour, as if a drawing call had converted the whole canvas; lets checks
    // compare the two.
    void repaintWholeSurface();

    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void saveContext();
    void restoreContext();
    void clearRect(float x, float y, float width, float height);
    void fillRect(float x, float y, float width, float height);
    void fillText(const std::string& text, float x, float y, float maxWidth);
    Size measureText(const std::string& text);

    void updateFont(const std::string& family, float size, bool bold);
    void setTextAlign(int32_t align) { textAlign = align; }
    void setTextBaseline(int32_t baseline) { textBaseline = baseline; }
    void setFillStyle(const CanvasColor& colour) { fillColour = colour; }
    void setStrokeStyle(const CanvasColor& colour) { strokeColour = colour; }
    void setLineWidth(float width) { lineWidth = width; }
    void setPremultiply(bool flag) { premultiply = flag; }

    int32_t getFontSize() const { return fontSize; }
    int32_t getTextWidth() const { return textWidth; }
    int32_t getTextHeight() const { return textHeight; }

private:
    struct DrawingState {
        std::shared_ptr<CanvasFont> font;
        int32_t penWidth;
    };

    bool hasDrawableSize() const { return pixelWidth >= 1 && pixelHeight >= 1; }
    // A rectangle in whole pixels (negative values count as 0) cut to the canvas.
    PixelRect canvasArea(float x, float y, float width, float height) const;
    // Paints every covered surface pixel of the area into the buffer in the
    // colour and alpha mode.
    void paintSurface(const PixelRect& area, const CanvasColor& colour, bool premultiplied) const;
    // What a drawing call (text or stroke) leaves to paint. The pixels must end
    // as if the call had converted every covered pixel in its fill colour:
    // in the colour of the call before only what this call drew (and what a
    // rectangle filled over since) differs; in a new colour all of it does.
    void askForPaint();
    // Paints what drawing calls left to paint.
    void paintPending() const;
    // The line point of a canvas point: y upside down and shifted by the font size.
    void linePoint(float x, float y, int32_t& outX, int32_t& outY) const;

    CoverageSurface surface;
    std::shared_ptr<Data> buffer = std::make_shared<Data>();
    std::shared_ptr<CanvasFont> defaultFont;
    std::shared_ptr<CanvasFont> font;
    int32_t penWidth = 1;
    int32_t penX = 0;
    int32_t penY = 0;
    std::optional<DrawingState> savedState;
    float lineWidth = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    bool premultiply = true;
    std::string fontFamily;
    int32_t fontSize;
    int32_t textWidth = 0;
    int32_t textHeight = 0;
    int32_t textAlign = 0;
    int32_t textBaseline = 2;
    CanvasColor fillColour;
    CanvasColor strokeColour;
    // The colour and alpha mode of the latest text or stroke: outside the
    // pending area every covered pixel of the buffer is painted in them, but
    // for the stale area, which a rectangle filled since.
    bool painted = false;
    CanvasColor paintColour;
    bool paintPremultiplied = true;
    mutable PixelRect pendingArea;
    PixelRect staleArea;
    std::u32string codePoints; // the text of the current call, kept to reuse its storage
};

} // namespace kestrel
