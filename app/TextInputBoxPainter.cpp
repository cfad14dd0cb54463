/*
 * Renders the text-input box on the CPU into an RGBA image and shows it as one textured quad
 * inside a one-pixel border. paint sets up window-pixel coordinates, draws the border, calls
 * render when the generation or the inner size differs from the last upload, and then draws the
 * texture. render works in passes that depend on their order: glyph coverage into surface, the
 * highlight mask into selected, then the colours into pixels, and last the underline and the caret
 * over them. The texture belongs to the object and is kept between calls, so painting and
 * destruction both need the GL context current.
 */
#include "app/TextInputBoxPainter.h"

#include <GL/glew.h>

#include <algorithm>

#include "app/TextInputLayout.h"
#include "render/GLStateCache.h"

namespace kestrel {
namespace {

struct Colour {
    uint8_t red, green, blue;
};
constexpr Colour background{255, 255, 255};
constexpr Colour ink{0, 0, 0};
// The platform's selection colours: white text on blue.
constexpr Colour highlight{53, 132, 228};
constexpr Colour highlightedInk{255, 255, 255};

// Texture coordinate 0 goes with y0, so under paint's y-down projection the first uploaded row
// lands at the top and the image needs no flip.
void quad(float x0, float y0, float x1, float y1, bool textured) {
    glBegin(GL_QUADS);
    if (textured) glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    if (textured) glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    if (textured) glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    if (textured) glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

// Adding 127 before the division rounds to nearest, and the ends are exact: coverage 0 gives
// under, 255 gives over. White under black at coverage 128 gives (255 * 127 + 0 + 127) / 255 =
// 127.
uint8_t mixed(uint8_t under, uint8_t over, uint32_t coverage) {
    return uint8_t((uint32_t(under) * (255 - coverage) + uint32_t(over) * coverage + 127) / 255);
}

} // namespace

TextInputBoxPainter::TextInputBoxPainter() = default;

TextInputBoxPainter::~TextInputBoxPainter() {
    // The name stays 0 until paint first creates the texture, so a box that was not drawn makes no
    // GL call here.
    if (texture) glDeleteTextures(1, &texture);
}

// The size is the inner one, without the border. paint lets through only sizes of at least 1 by 1,
// which the caret's clamp to width - 1 relies on.
void TextInputBoxPainter::render(const TextInputLayout& layout, const TextInputMarks& marks, int32_t width,
                                 int32_t height) {
    surface.reset(width, height);
    selected.assign(size_t(width) * size_t(height), 0);
    pixels.assign(size_t(width) * size_t(height) * 4, 0);
    // Text wider or taller than the box is cut at the edges of its text area.
    const bool cut = layout.isScrolledOrOverflowing();
    // When the text overflows, both side paddings stay free of text and highlight; otherwise the
    // whole width is open, so a glyph may overhang into the padding.
    const int32_t clipLeft = cut ? layout.padding() : 0;
    const int32_t clipRight = cut ? width - layout.padding() : width;
    const auto& lines = layout.lines();
    const int32_t lineHeight = layout.lineHeight();
    // Lines scrolled above the first shown one are not drawn into the padding.
    auto visible = [&](size_t line) {
        // A line whose top lies above the padding is dropped whole, while one that starts inside
        // the box and ends below it is kept; fill and paintRect cut its highlight and caret at the
        // bottom.
        const int32_t top = layout.lineTop(line);
        return top >= layout.padding() && top < height;
    };

    CanvasFont* font = layout.font();
    // Without a font no glyphs are drawn, but the passes below still run, so the background, the
    // highlight and the caret appear.
    for (size_t line = 0; line < lines.size() && font; ++line) {
        if (!visible(line) || lines[line].glyphs.glyphs.empty()) continue;
        // Placed as the canvas places text of baseline "top" at the line's top.
        const int32_t top = layout.lineTop(line) + layout.fontSize() - font->getAscender();
        font->draw(lines[line].glyphs, layout.lineLeft(line), top, lines[line].glyphs.extent, surface);
    }
    // After the clamping, a rectangle outside the text area has left >= right or top >= bottom,
    // and the loops write nothing.
    auto fill = [&](int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t value) {
        left = std::max(left, clipLeft);
        right = std::min(right, clipRight);
        top = std::max(top, 0);
        bottom = std::min(bottom, height);
        for (int32_t row = top; row < bottom; ++row)
            for (int32_t column = left; column < right; ++column) selected[size_t(row) * size_t(width) + size_t(column)] = value;
    };
    // The mask has to be complete before the colouring pass, which picks both the background and
    // the ink of a pixel by it.
    if (marks.selectionEnd > marks.selectionStart) {
        for (const TextInputLayout::Span& span : layout.spansOf(marks.selectionStart, marks.selectionEnd)) {
            if (!visible(span.line)) continue;
            const int32_t top = layout.lineTop(span.line);
            fill(span.left, top, span.right, top + lineHeight, 1);
        }
    }
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t column = 0; column < width; ++column) {
            const size_t at = size_t(row) * size_t(width) + size_t(column);
            const bool inHighlight = selected[at] != 0;
            const Colour under = inHighlight ? highlight : background;
            const Colour over = inHighlight ? highlightedInk : ink;
            // Coverage outside the clip columns counts as 0, which cuts overflowing glyphs here,
            // after they were drawn into the surface.
            const uint32_t coverage = column >= clipLeft && column < clipRight ? surface.data()[at] : 0;
            uint8_t* pixel = &pixels[at * 4];
            pixel[0] = mixed(under.red, over.red, coverage);
            pixel[1] = mixed(under.green, over.green, coverage);
            pixel[2] = mixed(under.blue, over.blue, coverage);
            pixel[3] = 255;
        }
    }
    // Paints over the finished pixels in the ink that suits the mask, so an underline or caret
    // within the highlight turns white. Alpha is already 255 and is left alone.
    auto paintRect = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        left = std::max(left, 0);
        right = std::min(right, width);
        top = std::max(top, 0);
        bottom = std::min(bottom, height);
        for (int32_t row = top; row < bottom; ++row) {
            for (int32_t column = left; column < right; ++column) {
                const size_t at = size_t(row) * size_t(width) + size_t(column);
                const Colour colour = selected[at] ? highlightedInk : ink;
                pixels[at * 4] = colour.red;
                pixels[at * 4 + 1] = colour.green;
                pixels[at * 4 + 2] = colour.blue;
            }
        }
    };
    // The input method's text still composing is underlined.
    if (marks.compositionEnd > marks.compositionStart) {
        for (const TextInputLayout::Span& span : layout.spansOf(marks.compositionStart, marks.compositionEnd)) {
            if (!visible(span.line)) continue;
            // The line is one pixel high, just below the font size: a line top of 4 and a size of
            // 16 put it on row 21.
            const int32_t underline = layout.lineTop(span.line) + layout.fontSize() + 1;
            paintRect(std::max(span.left, clipLeft), underline, std::min(span.right, clipRight), underline + 1);
        }
    }
    if (marks.caretShown && !lines.empty()) {
        const size_t line = layout.lineOf(marks.caret);
        if (visible(line)) {
            // A caret after text that reaches the right edge would fall outside the image: with a
            // width of 100, a caret at 100 is drawn in column 99.
            const int32_t left = std::clamp(layout.caretLeft(marks.caret), 0, width - 1);
            const int32_t top = layout.lineTop(line);
            paintRect(left, top, left + 1, top + lineHeight);
        }
    }
}

void TextInputBoxPainter::paint(const TextInputLayout& layout, const TextInputMarks& marks, uint64_t generation,
                                int32_t x, int32_t y, int32_t width, int32_t height, int32_t windowWidth,
                                int32_t windowHeight) {
    // The border takes one pixel on each side, so a size of 2 or less leaves no inner area to
    // render.
    if (width <= 2 || height <= 2 || windowWidth <= 0 || windowHeight <= 0) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glCacheUseProgram(0);  // not restored by glPopAttrib
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, windowWidth, windowHeight);
    // glPushAttrib saves the matrix mode but not the matrices themselves, so both are pushed by
    // hand.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Passing the window height as bottom and 0 as top makes y grow downwards, matching the box's
    // top-left origin.
    glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
    glDisable(GL_TEXTURE_2D);
    // The grey quad covers the whole box and the texture is laid over all but its outer pixel: a
    // box of 100 by 30 gets an image of 98 by 28.
    glColor3f(0.25f, 0.25f, 0.25f);
    quad(x0, y0, x1, y1, false);
    const int32_t innerWidth = width - 2, innerHeight = height - 2;
    // The position is not part of the test, because the image does not depend on it: moving the
    // box reuses the texture.
    if (!rendered || generation != renderedGeneration || innerWidth != renderedWidth ||
        innerHeight != renderedHeight) {
        render(layout, marks, innerWidth, innerHeight);
        if (!texture) glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter expects mipmaps, and without them the texture would be
        // incomplete. Nearest sampling keeps the image sharp, as it is drawn at its own size.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, innerWidth, innerHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        rendered = true;
        renderedGeneration = generation;
        renderedWidth = innerWidth;
        renderedHeight = innerHeight;
    }
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor3f(1.0f, 1.0f, 1.0f);
        quad(x0 + 1, y0 + 1, x1 - 1, y1 - 1, true);
    }

    // Undone in reverse: the model-view matrix is still the current mode, then the projection, and
    // glPopAttrib last brings back the caller's matrix mode.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace kestrel
