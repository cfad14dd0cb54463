#pragma once
// A font as the canvas uses it: one face at one pixel size. Text is laid out
// as the platform's text drawing does it: in the visual order of the Unicode
// bidirectional algorithm, in runs of one face and script shaped by HarfBuzz
// (joined Arabic, reordered Indic clusters, marks over their letters), while
// text that needs none of it is shaped a word at a time (kerning and
// ligatures), each word once. A character the face lacks is drawn by the
// first face of fontconfig's sorted match for the font's family with that
// character; when no installed face has it, by the face's missing-glyph box.
// Rendered glyphs are kept in the bounded glyph cache.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "text/CanvasGlyphCache.h"
#include "text/CanvasTextRuns.h"
#include "text/CoverageSurface.h"
#include "text/FontFreeType.h"

struct hb_font_t;
struct hb_buffer_t;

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

// One glyph of laid-out text: its face, its number in the face, and its
// origin in whole pixels from the line's left end on the baseline (y down).
struct PlacedGlyph {
    uint32_t glyph = 0;
    uint16_t face = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t cluster = 0;  // the first code point of the glyph's cluster in the line
    int32_t pen = 0;       // the pen's place before the glyph, as x is counted
};

struct CanvasTextLayout {
    // Width of the widest line and the height of all lines; lines break at '\n'.
    TextExtent extent;
    // The whole text as one line, control characters left out.
    std::vector<PlacedGlyph> glyphs;
};

// Where a code point of a laid-out line lies.
struct CharacterPlace {
    int32_t left = 0, right = 0;  // its cluster's edges in pixels from the line's left end
    uint32_t cluster = 0;         // the first code point of its cluster
    uint8_t level = 0;            // bidirectional embedding level: odd runs right to left
};

class CanvasFont {
public:
    // The font file at the size; null when it cannot be opened. Without a
    // fallback family, missing characters are drawn as the missing-glyph box.
    static std::shared_ptr<CanvasFont> open(const std::string& fontFile, int32_t pixelSize,
                                            std::optional<FallbackFamily> fallback = std::nullopt);
    ~CanvasFont();
    CanvasFont(const CanvasFont&) = delete;
    CanvasFont& operator=(const CanvasFont&) = delete;

    int32_t getPixelSize() const { return pixelSize; }
    int32_t getAscender() const { return primary().getAscender(); }
    const std::string& getFontFile() const { return primary().getFontPath(); }

    // Glyphs loaded from this font's faces so far (for tests).
    uint64_t glyphLoadCount() const;

    // Lays the text out; the result holds until the next call.
    const CanvasTextLayout& layOut(const std::u32string& text);
    TextExtent measure(const std::u32string& text) { return layOut(text).extent; }
    // Lays one line out as layOut does (control characters are not drawn),
    // its paragraph right to left with `rightToLeft`, and tells in `places`
    // where each of its code points lies. The result holds until the next call.
    const CanvasTextLayout& layOutLine(const std::u32string& text, bool rightToLeft,
                                       std::vector<CharacterPlace>& places);
    // Draws laid-out text with its box's top-left corner at (left, top);
    // nothing outside the box changes.
    void draw(const CanvasTextLayout& layout, int32_t left, int32_t top, const TextExtent& box,
              CoverageSurface& surface);

private:
    // What one character draws with, alone.
    struct CharacterGlyph {
        uint32_t glyph = 0;
        uint16_t face = 0;
        int32_t advance = 0;  // 1/64 pixels
    };
    struct Face {
        std::unique_ptr<FontFreeType> freeType;
        hb_font_t* shaper = nullptr;  // made when the face first shapes text
    };

    CanvasFont(const std::string& fontFile, int32_t pixelSize, std::optional<FallbackFamily> fallback);
    const FontFreeType& primary() const { return *faces.front().freeType; }
    // The face that draws the character: this font's own when it has it, else
    // the first installed face that has it. A mark, joiner or selector keeps the
    // face of the character before it when that face has it.
    uint16_t faceFor(char32_t character, uint16_t previousFace);
    uint16_t fallbackFaceFor(char32_t character);
    const CharacterGlyph& spaceGlyph();
    // A word of text that needs no shaping but for kerning and ligatures,
    // shaped once: its glyphs at 1/64 pixels from its start, and its advance.
    struct ShapedWord {
        std::vector<PlacedGlyph> glyphs;
        int64_t advance = 0;
    };

    // Lays out one line (no control characters) after the glyphs, its
    // paragraph right to left with `rightToLeft`; returns its width.
    int32_t layOutLine(const char32_t* text, size_t length, std::vector<PlacedGlyph>& glyphs,
                       bool rightToLeft = false);
    const ShapedWord& shapedWord(const char32_t* text, size_t length);
    // Shapes the line, in runs of one face (and with `bidirectional`, of one
    // script and direction, in visual order, the paragraph right to left
    // with `rightToLeft`), after the glyphs at 1/64 pixels; returns the
    // advance of it all in 1/64 pixels.
    int64_t shapeLine(const char32_t* text, size_t length, bool bidirectional, std::vector<PlacedGlyph>& glyphs,
                      bool rightToLeft = false);
    int64_t shapeRun(const char32_t* text, size_t length, const TextRun& run, int64_t penX,
                     std::vector<PlacedGlyph>& glyphs);
    hb_font_t* shaperOf(uint16_t face);
    // The glyph's bitmap, from the cache or rendered; a glyph too large to keep
    // is rendered for the part inside `window` (pixels from its origin) only.
    const GlyphBitmap* glyphBitmap(const PlacedGlyph& placed, const PixelRect& window);

    // Glyphs of this font's own face below this number find their bitmap by index.
    static constexpr uint32_t directGlyphCount = 512;

    int32_t pixelSize;
    std::optional<FallbackFamily> fallback;
    std::vector<Face> faces;  // this font's own first, then those opened for missing characters
    std::map<std::pair<std::string, int32_t>, uint16_t> fallbackSlots;  // file and index to face; 0 when it failed
    std::optional<CharacterGlyph> space;
    std::unordered_map<char32_t, uint16_t> characterFaces;
    std::unordered_map<std::u32string, ShapedWord> words;
    std::u32string wordKey;
    ShapedWord longWord;
    CanvasGlyphCache cache;
    std::array<const GlyphBitmap*, directGlyphCount> directBitmaps{};
    uint64_t directGeneration = 0;
    std::shared_ptr<GlyphBitmap> unkeptGlyph;  // the latest glyph too large to keep
    std::unordered_set<uint64_t> refusedGlyphs;  // face and glyph keys that never draw

    // The latest layout and its text (when layOut made it); kept between
    // calls to reuse their storage.
    CanvasTextLayout layout;
    std::u32string laidOutText;
    bool layoutOfText = false;
    std::vector<uint32_t> drawnFrom;    // the line's code point each drawn one is
    std::vector<uint8_t> lineLevels;    // each drawn code point's level, from the latest bidirectional shaping
    std::u32string line;
    std::vector<uint16_t> lineFaces;
    std::vector<TextRun> runs;
    TextRunSplitter splitter;
    std::vector<PlacedGlyph> lineGlyphs;
    hb_buffer_t* buffer = nullptr;
};

} // namespace kestrel
