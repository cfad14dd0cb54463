#pragma once
// Draws the text-input box over the finished frame: its frame and its text,
// rendered by the text canvas into a texture that is redone only when the
// text or the box size changes. Main thread, with the window's context current.
#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

class CanvasRenderingContext2D;

class TextInputBoxPainter {
public:
    TextInputBoxPainter();
    ~TextInputBoxPainter();
    TextInputBoxPainter(const TextInputBoxPainter&) = delete;
    TextInputBoxPainter& operator=(const TextInputBoxPainter&) = delete;

    // The box at (x, y) with the given size in window pixels (top-left origin).
    void paint(const std::string& text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
               int32_t windowHeight);

private:
    void renderText(const std::string& text, int32_t width, int32_t height);

    std::unique_ptr<CanvasRenderingContext2D> canvas;
    uint32_t texture = 0;
    std::string renderedText;
    int32_t renderedWidth = 0, renderedHeight = 0;
};

} // namespace kestrel
