#pragma once
// Draws the text-input box over the finished frame: its frame, its text as
// the box's layout places it (TextInputLayout.h), the selection as a
// highlight with its text in the highlight's colour, the input method's text
// still composing underlined, and the caret. The inner area is rendered into
// a texture that is redone only when what it shows changes. Main thread, with
// the window's context current.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/CoverageSurface.h"

namespace kestrel {

class TextInputLayout;

// What the box shows besides its text, in positions of the text shown.
struct TextInputMarks {
    size_t selectionStart = 0, selectionEnd = 0;
    size_t compositionStart = 0, compositionEnd = 0;
    bool caretShown = true;
    size_t caret = 0;
};

class TextInputBoxPainter {
public:
    TextInputBoxPainter();
    ~TextInputBoxPainter();
    TextInputBoxPainter(const TextInputBoxPainter&) = delete;
    TextInputBoxPainter& operator=(const TextInputBoxPainter&) = delete;

    // The box at (x, y) with the given size in window pixels (top-left
    // origin). `generation` changes whenever the layout or the marks do.
    void paint(const TextInputLayout& layout, const TextInputMarks& marks, uint64_t generation, int32_t x,
               int32_t y, int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);

private:
    void render(const TextInputLayout& layout, const TextInputMarks& marks, int32_t width, int32_t height);

    uint32_t texture = 0;
    bool rendered = false;
    uint64_t renderedGeneration = 0;
    int32_t renderedWidth = 0, renderedHeight = 0;
    CoverageSurface surface;
    std::vector<uint8_t> selected;
    std::vector<uint8_t> pixels;
};

} // namespace kestrel
