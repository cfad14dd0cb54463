/*
 * Turns script's canvas calls into calls on the impl, which holds the pixels, the font and the
 * pen. Font and colour texts are parsed here, so the impl gets plain numbers and a family. A size
 * change marks the buffer dirty and replaces it at once; the callback is then given the buffer, as
 * it is after text, filled rectangles and strokes.
 */
#include "text/CanvasRenderingContext2D.h"

#include "text/CanvasFontText.h"
#include "text/CanvasGradient.h"
#include "text/CanvasRenderingContext2DImpl.h"
#include "core/CssColor.h"

namespace kestrel {
namespace {

CanvasColor canvasColorOf(const std::string& text) {
    const CssColor parsed = parseCssColor(text);
    // Red, green and blue go from 0..255 to 0..1, so 51 becomes 0.2; alpha is passed on unscaled.
    return {float(parsed.r) / 255.0f, float(parsed.g) / 255.0f, float(parsed.b) / 255.0f, parsed.a};
}

} // namespace

CanvasRenderingContext2D::CanvasRenderingContext2D(float width, float height)
    : width(width), height(height), impl(std::make_unique<CanvasRenderingContext2DImpl>()) {
    // The dirty flag starts true, so this makes the first buffer; no callback can be set yet, so
    // none is told.
    recreateBufferIfDirty();
}

CanvasRenderingContext2D::~CanvasRenderingContext2D() = default;

void CanvasRenderingContext2D::recreateBufferIfDirty() {
    if (!bufferDirty) return;
    // Cleared before the report: a callback that calls clearRect comes back through here and would
    // otherwise recreate the buffer without end.
    bufferDirty = false;
    impl->recreateBuffer(width, height);
    reportBuffer();
}

void CanvasRenderingContext2D::reportBuffer() {
    if (canvasBufferUpdatedCallback) canvasBufferUpdatedCallback(impl->getDataRef());
}

const Data& CanvasRenderingContext2D::getPixelBuffer() const {
    return impl->getDataRef();
}

std::shared_ptr<const Data> CanvasRenderingContext2D::sharePixelBuffer() const {
    return impl->shareData();
}

void CanvasRenderingContext2D::setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback) {
    canvasBufferUpdatedCallback = callback;
}

void CanvasRenderingContext2D::setPremultiply(bool flag) {
    premultiply = flag;
    impl->setPremultiply(flag);
}

void CanvasRenderingContext2D::set__width(float newWidth) {
    width = newWidth;
    bufferDirty = true;
    recreateBufferIfDirty();
}

void CanvasRenderingContext2D::set__height(float newHeight) {
    height = newHeight;
    bufferDirty = true;
    recreateBufferIfDirty();
}

void CanvasRenderingContext2D::set_lineWidth(float newWidth) {
    lineWidth = newWidth;
    impl->setLineWidth(newWidth);
}

void CanvasRenderingContext2D::set_font(const std::string& newFont) {
    // The same text again skips the font lookup and opening. The initial text matches the impl's
    // default font, so setting it first opens nothing.
    if (newFont == font) return;
    font = newFont;
    const CanvasFontText parsed = parseCanvasFontText(newFont);
    impl->updateFont(parsed.family, parsed.size, parsed.bold);
}

// The impl moves x left by nothing, half or all of the text's width: 40 pixels wide at x 100
// starts at 100, 80 or 60. Other words leave the alignment as it was.
void CanvasRenderingContext2D::set_textAlign(const std::string& align) {
    if (align == "left") impl->setTextAlign(0);
    else if (align == "center" || align == "middle") impl->setTextAlign(1);
    else if (align == "right") impl->setTextAlign(2);
}

// The codes add all, half or none of the font size to y: at size 30 and y 10 the baseline lies at
// 40, 25 or 10.
void CanvasRenderingContext2D::set_textBaseline(const std::string& baseline) {
    if (baseline == "top") impl->setTextBaseline(0);
    else if (baseline == "middle") impl->setTextBaseline(1);
    else if (baseline == "bottom" || baseline == "alphabetic") impl->setTextBaseline(2);
}

void CanvasRenderingContext2D::set_fillStyle(const std::string& style) {
    impl->setFillStyle(canvasColorOf(style));
}

void CanvasRenderingContext2D::set_strokeStyle(const std::string& style) {
    impl->setStrokeStyle(canvasColorOf(style));
}

void CanvasRenderingContext2D::set_lineCap(const std::string& /*lineCap*/) {}
void CanvasRenderingContext2D::set_lineJoin(const std::string& /*lineJoin*/) {}
void CanvasRenderingContext2D::set_globalCompositeOperation(const std::string& /*operation*/) {}

// The pen takes the line width here and keeps it until the next beginPath or restore.
void CanvasRenderingContext2D::beginPath() {
    impl->beginPath();
}

void CanvasRenderingContext2D::moveTo(float x, float y) {
    impl->moveTo(x, y);
}

void CanvasRenderingContext2D::lineTo(float x, float y) {
    impl->lineTo(x, y);
}

void CanvasRenderingContext2D::stroke() {
    // lineTo has already added the line's coverage to the surface; this asks for it to be painted
    // into the buffer.
    impl->stroke();
    reportBuffer();
}

void CanvasRenderingContext2D::fillRect(float x, float y, float rectWidth, float rectHeight) {
    recreateBufferIfDirty();
    impl->fillRect(x, y, rectWidth, rectHeight);
    reportBuffer();
}

void CanvasRenderingContext2D::clearRect(float x, float y, float rectWidth, float rectHeight) {
    recreateBufferIfDirty();
    impl->clearRect(x, y, rectWidth, rectHeight);
}

void CanvasRenderingContext2D::fillText(const std::string& text, float x, float y, float maxWidth) {
    if (text.empty()) return;
    recreateBufferIfDirty();
    impl->fillText(text, x, y, maxWidth);
    reportBuffer();
}

void CanvasRenderingContext2D::strokeText(const std::string& text, float /*x*/, float /*y*/, float /*maxWidth*/) {
    if (text.empty()) return;
    recreateBufferIfDirty();
    reportBuffer();
}

Size CanvasRenderingContext2D::measureText(const std::string& text) {
    return impl->measureText(text);
}

void CanvasRenderingContext2D::save() {
    // The impl has one slot, for font and pen width only: a second save replaces the first, and
    // restore empties it.
    impl->saveContext();
}

void CanvasRenderingContext2D::restore() {
    impl->restoreContext();
}

CanvasGradient* CanvasRenderingContext2D::createLinearGradient(float, float, float, float) {
    // Always null, so callers must check before adding colour stops.
    return nullptr;
}

void CanvasRenderingContext2D::rect(float, float, float, float) {}
void CanvasRenderingContext2D::fill() {}
void CanvasRenderingContext2D::closePath() {}
void CanvasRenderingContext2D::rotate(float) {}
void CanvasRenderingContext2D::scale(float, float) {}
void CanvasRenderingContext2D::translate(float, float) {}
void CanvasRenderingContext2D::transform(float, float, float, float, float, float) {}
void CanvasRenderingContext2D::setTransform(float, float, float, float, float, float) {}
void CanvasRenderingContext2D::_fillImageData(const Data&, float, float, float, float) {}

} // namespace kestrel
