#include "app/TextInputBoxPainter.h"

#include <GL/glew.h>

#include <algorithm>
#include <sstream>

#include "render/GLStateCache.h"
#include "text/CanvasRenderingContext2D.h"

namespace kestrel {
namespace {

constexpr float padding = 4.0f;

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

} // namespace

TextInputBoxPainter::TextInputBoxPainter() = default;

TextInputBoxPainter::~TextInputBoxPainter() {
    if (texture) glDeleteTextures(1, &texture);
}

void TextInputBoxPainter::renderText(const std::string& text, int32_t width, int32_t height) {
    if (!canvas) canvas = std::make_unique<CanvasRenderingContext2D>(static_cast<float>(width), static_cast<float>(height));
    canvas->set__width(static_cast<float>(width));
    canvas->set__height(static_cast<float>(height));
    canvas->set_fillStyle("#ffffff");
    canvas->fillRect(0, 0, static_cast<float>(width), static_cast<float>(height));
    const float lineHeight = std::clamp(static_cast<float>(height) - 2 * padding, 8.0f, 24.0f);
    canvas->set_font(std::to_string(static_cast<int>(lineHeight * 0.8f)) + "px sans-serif");
    canvas->set_textBaseline("top");
    canvas->set_textAlign("left");
    canvas->set_fillStyle("#000000");
    std::istringstream lines(text);
    std::string line;
    for (float y = padding; std::getline(lines, line); y += lineHeight) canvas->fillText(line, padding, y);

    const Data& pixels = canvas->getPixelBuffer();
    if (pixels.length() < width * height * 4) return;
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.bytes());
    renderedText = text;
    renderedWidth = width;
    renderedHeight = height;
}

void TextInputBoxPainter::paint(const std::string& text, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t windowWidth, int32_t windowHeight) {
    if (width <= 2 || height <= 2 || windowWidth <= 0 || windowHeight <= 0) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glCacheUseProgram(0);  // not restored by glPopAttrib
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, windowWidth, windowHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = x0 + static_cast<float>(width), y1 = y0 + static_cast<float>(height);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.25f, 0.25f, 0.25f);
    quad(x0, y0, x1, y1, false);
    if (text != renderedText || width - 2 != renderedWidth || height - 2 != renderedHeight || !texture)
        renderText(text, width - 2, height - 2);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor3f(1.0f, 1.0f, 1.0f);
        quad(x0 + 1, y0 + 1, x1 - 1, y1 - 1, true);
    }

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace kestrel
