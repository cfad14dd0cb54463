#pragma once
// Where the input box puts its text, as the canvas lays text out (its shaping
// and bidirectional order, one line at a time, each line's direction that of
// its first strong character and a right-to-left line drawn against the
// box's right edge): the caret's place, the caret position a point hits, the
// spans a range covers, and how far the text is scrolled so that the caret
// stays in view. Positions are code point indices into the text shown (the
// box's text with what the input method composes); pixels are counted in the
// box's inner area (inside its one-pixel frame), from its top-left corner.
// No GL: the painter draws from it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/CanvasFont.h"

namespace kestrel {

class TextInputLayout {
public:
    struct Line {
        size_t start = 0;   // the line's first position in the shown text
        std::u32string text;
        bool rightToLeft = false;
        int32_t width = 0;
        CanvasTextLayout glyphs;
        // For each code point, the left and right edge of its grapheme
        // cluster's share of the glyphs, and whether it runs right to left.
        std::vector<int32_t> left, right;
        std::vector<bool> runsRightToLeft;
        std::vector<bool> boundaries;  // where a caret may stand
    };
    struct Span {
        int32_t left, right;  // in the inner area's pixels
        size_t line;
    };

    // The box's inner size: it sets the font size, the line height and the padding.
    void setArea(int32_t width, int32_t height);
    // The text shown, split at line breaks in a multi-line box.
    void setText(const std::u32string& shown, bool multiLine);

    int32_t padding() const { return 4; }
    int32_t lineHeight() const { return lineSpacing; }
    int32_t fontSize() const { return pixelSize; }
    const std::vector<Line>& lines() const { return laidOut; }
    // The font the lines were laid out with; null when no font could be opened.
    CanvasFont* font() const { return canvasFont.get(); }

    size_t lineOf(size_t position) const;
    // Where a caret at the position is drawn: its left edge and the top of its line.
    int32_t caretLeft(size_t position) const;
    int32_t lineTop(size_t line) const;
    // The left end of the line's text.
    int32_t lineLeft(size_t line) const;
    // The caret position nearest to the point.
    size_t positionAt(int32_t x, int32_t y) const;
    // The first position of the grapheme cluster under the point, or of the
    // one nearest to it; the line's start when it is empty.
    size_t clusterAt(int32_t x, int32_t y) const;
    // What the positions [from, to) cover on the screen, a span per run of
    // neighbouring clusters.
    std::vector<Span> spansOf(size_t from, size_t to) const;
    // Scrolls as little as keeps the position's caret inside the text area,
    // and no further than the text reaches.
    void scrollToShow(size_t position);
    bool isScrolledOrOverflowing() const;
    // How far the text is scrolled to the left.
    int32_t horizontalScroll() const { return scrollX; }
    // The text area: inside the padding.
    int32_t areaWidth() const;
    int32_t visibleLines() const;

private:
    struct Hit {
        size_t line;
        size_t cluster;  // in the line; SIZE_MAX when the line is empty
        int32_t x;       // in the line's own pixels
    };
    Hit hit(int32_t x, int32_t y) const;
    int32_t caretInLine(const Line& line, size_t index) const;
    void layOutLine(Line& line);
    int32_t contentLeft() const;
    int32_t contentRight() const;

    int32_t width = 0, height = 0;
    int32_t lineSpacing = 8, pixelSize = 6;
    std::shared_ptr<CanvasFont> canvasFont;
    std::vector<Line> laidOut;
    // The lines laid out, by the hash of their text.
    std::unordered_map<size_t, size_t> lineByText;
    int32_t scrollX = 0;
    size_t firstLine = 0;
};

} // namespace kestrel
