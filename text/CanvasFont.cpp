#include "text/CanvasFont.h"

#include <algorithm>

#include "text/FontMatcher.h"

namespace kestrel {
namespace {

bool isControl(char32_t character) {
    return character < 0x20 || character == 0x7F;
}

} // namespace

CanvasFont::CanvasFont(const std::string& fontFile, int32_t pixelSize, std::optional<FallbackFamily> fallback)
    : font(fontFile, float(pixelSize)), pixelSize(pixelSize), fallback(std::move(fallback)) {}

std::shared_ptr<CanvasFont> CanvasFont::open(const std::string& fontFile, int32_t pixelSize,
                                             std::optional<FallbackFamily> fallback) {
    if (fontFile.empty() || pixelSize < 1) return nullptr;
    std::shared_ptr<CanvasFont> canvasFont(new CanvasFont(fontFile, pixelSize, std::move(fallback)));
    if (!canvasFont->font.loadFont()) return nullptr;
    return canvasFont;
}

const GlyphBitmap* CanvasFont::glyph(char32_t character) {
    if (character < directGlyphCount && directGlyphRendered[character]) return directGlyphs[character];
    auto found = glyphs.find(character);
    if (found == glyphs.end()) found = glyphs.emplace(character, renderGlyph(character)).first;
    if (character < directGlyphCount) {
        directGlyphs[character] = found->second.get();
        directGlyphRendered[character] = true;
    }
    return found->second.get();
}

std::shared_ptr<GlyphBitmap> CanvasFont::renderGlyph(char32_t character) {
    if (fallback && !font.hasGlyph(character)) {
        for (const InstalledFace& face : installedFacesWithCharacter(fallback->family, fallback->bold, character)) {
            FontFreeType* other = fallbackFace(face.file, face.index);
            if (other == nullptr || !other->hasGlyph(character)) continue;
            if (std::shared_ptr<GlyphBitmap> bitmap = other->renderGlyph(character)) return bitmap;
        }
    }
    return font.renderGlyph(character);
}

FontFreeType* CanvasFont::fallbackFace(const std::string& file, int32_t index) {
    auto found = fallbackFaces.find({file, index});
    if (found == fallbackFaces.end()) {
        auto face = std::make_unique<FontFreeType>(file, float(pixelSize), index);
        if (!face->loadFont()) face.reset();
        found = fallbackFaces.emplace(std::make_pair(file, index), std::move(face)).first;
    }
    return found->second.get();
}

TextExtent CanvasFont::measure(const std::u32string& text) {
    if (text.empty()) return {};
    int32_t lines = 1;
    int64_t lineWidth = 0, widest = 0;
    for (const char32_t character : text) {
        if (character == U'\n') {
            ++lines;
            lineWidth = 0;
            continue;
        }
        if (isControl(character)) continue;
        if (const GlyphBitmap* bitmap = glyph(character)) lineWidth += bitmap->advance;
        widest = std::max(widest, lineWidth);
    }
    const int64_t height = int64_t(lines) * font.getLineHeight();
    return {int32_t(std::min<int64_t>(widest, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

void CanvasFont::draw(const std::u32string& text, int32_t left, int32_t top, const TextExtent& box,
                      CoverageSurface& surface) {
    const PixelRect clip{left, top, int32_t(std::min<int64_t>(int64_t(left) + box.width, INT32_MAX)),
                         int32_t(std::min<int64_t>(int64_t(top) + box.height, INT32_MAX))};
    if (intersect(clip, surface.bounds()).isEmpty()) return;
    const int64_t baseline = int64_t(top) + font.getAscender();
    int64_t penX = left;
    for (const char32_t character : text) {
        if (isControl(character)) continue;
        const GlyphBitmap* bitmap = glyph(character);
        if (bitmap == nullptr) continue;
        const int64_t glyphX = penX + int64_t(bitmap->rect.origin.x);
        const int64_t glyphY = baseline + int64_t(bitmap->rect.origin.y);
        if (glyphX >= clip.right) break;
        if (glyphX > INT32_MIN && glyphY > INT32_MIN && glyphY < INT32_MAX) {
            surface.drawGlyph(*bitmap, int32_t(glyphX), int32_t(glyphY), clip);
        }
        penX += bitmap->advance;
    }
}

} // namespace kestrel
