#pragma once
// A font as the canvas uses it: one face at one pixel size, with the glyphs it
// has drawn kept for the next call. A character the face lacks is drawn by the
// installed face fontconfig puts first for the font's family among those that
// have it; when none has it, by the face's missing-glyph box.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "text/CoverageSurface.h"
#include "text/FontFreeType.h"

namespace kestrel {

struct TextExtent {
    int32_t width = 0;
    int32_t height = 0;
};

// The family and weight whose installed faces stand in for missing characters.
struct FallbackFamily {
    std::string family;
    bool bold = false;
};

class CanvasFont {
public:
    // The font file at the size; null when it cannot be opened. Without a
    // fallback family, missing characters are drawn as the missing-glyph box.
    static std::shared_ptr<CanvasFont> open(const std::string& fontFile, int32_t pixelSize,
                                            std::optional<FallbackFamily> fallback = std::nullopt);

    int32_t getPixelSize() const { return pixelSize; }
    int32_t getAscender() const { return font.getAscender(); }
    const std::string& getFontFile() const { return font.getFontPath(); }

    // Width of the widest line and the height of all lines; lines break at '\n'.
    TextExtent measure(const std::u32string& text);
    // Draws the text as one line with its box's top-left corner at (left, top);
    // nothing outside the box changes. Control characters are skipped.
    void draw(const std::u32string& text, int32_t left, int32_t top, const TextExtent& box,
              CoverageSurface& surface);

private:
    CanvasFont(const std::string& fontFile, int32_t pixelSize, std::optional<FallbackFamily> fallback);
    const GlyphBitmap* glyph(char32_t character);
    std::shared_ptr<GlyphBitmap> renderGlyph(char32_t character);
    // The installed face at this font's size; null when it cannot be opened.
    FontFreeType* fallbackFace(const std::string& file, int32_t index);

    // Code points below this are found by index, not by hashing: most text is ASCII.
    static constexpr char32_t directGlyphCount = 128;

    FontFreeType font;
    int32_t pixelSize;
    std::unordered_map<char32_t, std::shared_ptr<GlyphBitmap>> glyphs; // owns every glyph
    std::array<const GlyphBitmap*, directGlyphCount> directGlyphs{};
    std::array<bool, directGlyphCount> directGlyphRendered{};
    std::optional<FallbackFamily> fallback;
    // Faces opened for missing characters by file and index; null when one failed to open.
    std::map<std::pair<std::string, int32_t>, std::unique_ptr<FontFreeType>> fallbackFaces;
};

} // namespace kestrel
