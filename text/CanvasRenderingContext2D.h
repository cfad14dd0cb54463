#pragma once
// The 2D canvas that script draws into: style state, and a pixel buffer that is
// handed to a callback after each drawing operation.
#include <functional>
#include <memory>
#include <string>

#include "core/Data.h"
#include "core/math/Size.h"

namespace kestrel {

class CanvasGradient;
class CanvasRenderingContext2DImpl;

class CanvasRenderingContext2D {
public:
    // Receives the whole RGBA buffer: width × height pixels, rows top to bottom.
    using CanvasBufferUpdatedCallback = std::function<void(const Data&)>;

    CanvasRenderingContext2D(float width, float height);
    ~CanvasRenderingContext2D();
    CanvasRenderingContext2D(const CanvasRenderingContext2D&) = delete;
    CanvasRenderingContext2D& operator=(const CanvasRenderingContext2D&) = delete;

    void setCanvasBufferUpdatedCallback(const CanvasBufferUpdatedCallback& callback);
    void setPremultiply(bool flag);

    void set__width(float width);
    void set__height(float height);
    void set_lineWidth(float width);
    void set_font(const std::string& font);
    void set_textAlign(const std::string& textAlign);
    void set_textBaseline(const std::string& textBaseline);
    void set_fillStyle(const std::string& fillStyle);
    void set_strokeStyle(const std::string& strokeStyle);
    // The canvas has one way to join, cap and compose; these are accepted and ignored.
    void set_lineCap(const std::string& lineCap);
    void set_lineJoin(const std::string& lineJoin);
    void set_globalCompositeOperation(const std::string& operation);

    float get__width() const { return width; }
    float get__height() const { return height; }
    float get_lineWidth() const { return lineWidth; }
    const std::string& get_lineJoin() const { return lineJoin; }
    const std::string& get_lineCap() const { return lineCap; }
    const std::string& get_font() const { return font; }
    const std::string& get_textAlign() const { return textAlign; }
    const std::string& get_textBaseline() const { return textBaseline; }
    const std::string& get_fillStyle() const { return fillStyle; }
    const std::string& get_strokeStyle() const { return strokeStyle; }
    const std::string& get_globalCompositeOperation() const { return globalCompositeOperation; }

    void beginPath();
    void moveTo(float x, float y);
    void lineTo(float x, float y);
    void stroke();
    void fillRect(float x, float y, float width, float height);
    void clearRect(float x, float y, float width, float height);
    void fillText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    void strokeText(const std::string& text, float x, float y, float maxWidth = -1.0f);
    Size measureText(const std::string& text);
    void save();
    void restore();
    // Only text, filled rectangles and straight lines are drawn; the other
    // operations are accepted and ignored, and no gradient is ever made.
    CanvasGradient* createLinearGradient(float x0, float y0, float x1, float y1);
    void rect(float x, float y, float width, float height);
    void fill();
    void closePath();
    void rotate(float angle);
    void scale(float x, float y);
    void translate(float x, float y);
    void transform(float a, float b, float c, float d, float e, float f);
    void setTransform(float a, float b, float c, float d, float e, float f);
    void _fillImageData(const Data& imageData, float imageWidth, float imageHeight, float offsetX, float offsetY);

    // The pixel buffer as the callback last saw it, or would see it now.
    const Data& getPixelBuffer() const;
    // The same buffer, shared: it stays valid while held, even after a new size
    // gives the canvas a new one. Drawing changes it in place.
    std::shared_ptr<const Data> sharePixelBuffer() const;

private:
    void recreateBufferIfDirty();
    void reportBuffer();

    float width;
    float height;
    float lineWidth = 1.0f;
    std::string lineJoin = "miter";
    std::string lineCap = "butt";
    std::string font = "10px sans-serif";
    std::string textAlign = "start";
    std::string textBaseline = "alphabetic";
    std::string fillStyle = "#000";
    std::string strokeStyle = "#000";
    std::string globalCompositeOperation = "source-over";
    CanvasBufferUpdatedCallback canvasBufferUpdatedCallback;
    std::unique_ptr<CanvasRenderingContext2DImpl> impl;
    bool bufferDirty = true;
    bool premultiply = false;
};

} // namespace kestrel
