#pragma once
// One font file at one pixel size, rendered through FreeType. A glyph is
// measured before it is rendered: one larger than what its consumer can hold,
// or far larger than the size asked for, is refused at once, so a face whose
// glyphs are far larger than that size never costs the time or memory of
// rendering them.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Data.h"
#include "text/GlyphBitmap.h"
#include "text/PixelRect.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kestrel {

// The process-wide FreeType library and the bytes of every font file read so far,
// keyed by the path as given. Entries stay until exit.
class FontFreeTypeLibrary {
public:
    FontFreeTypeLibrary();
    ~FontFreeTypeLibrary();
    FontFreeTypeLibrary(const FontFreeTypeLibrary&) = delete;
    FontFreeTypeLibrary& operator=(const FontFreeTypeLibrary&) = delete;

    // Made on first use and kept until exit.
    static std::shared_ptr<FontFreeTypeLibrary> shared();

    FT_LibraryRec_* handle() const { return library; }
    // The cached bytes of the file; read once, an unreadable file caches empty bytes.
    std::shared_ptr<Data> fontData(const std::string& path);
    // True the first time a problem of a face is reported under the key, so
    // that every atlas and canvas that loads the face does not log it again.
    bool firstReport(const std::string& key);

private:
    FT_LibraryRec_* library = nullptr;
    std::unordered_map<std::string, std::shared_ptr<Data>> fontDataCache;
    std::unordered_set<std::string> reported;
};

// The largest glyph bitmap a consumer of a font can hold, in pixels, padding
// of a distance field included.
struct GlyphSizeLimit {
    int64_t width;
    int64_t height;
    int64_t pixels;
};

// What the largest canvas holds (4 bytes a pixel, at most INT32_MAX bytes):
// the limit of a font whose consumer sets none.
constexpr GlyphSizeLimit canvasGlyphSizeLimit{INT32_MAX, INT32_MAX, int64_t(INT32_MAX) / 4};

class FontFreeType {
public:
    // faceIndex picks the face of a collection file (.ttc); 0 for a single-face file.
    FontFreeType(const std::string& fontPath, float fontSize, int32_t faceIndex = 0);
    virtual ~FontFreeType();
    FontFreeType(const FontFreeType&) = delete;
    FontFreeType& operator=(const FontFreeType&) = delete;

    bool loadFont();
    // A coverage bitmap of the character, or with distanceField its distance map
    // enlarged by a padding on every side; empty without a face, when FreeType
    // cannot load it, or when it would be larger than the glyph size limit or
    // more than 8 times the pixel size (64 pixels for small sizes) across
    // (logged once for the face).
    std::shared_ptr<GlyphBitmap> renderGlyph(char32_t character, bool distanceField = false);
    // The character rendered as renderGlyph renders it without a distance
    // field, but held to the limits of a distance field of it when
    // `forDistanceField`, so that the field can be made later
    // (makeDistanceField).
    std::shared_ptr<GlyphBitmap> renderCoverage(char32_t character, bool forDistanceField);
    void setGlyphSizeLimit(const GlyphSizeLimit& limit) { sizeLimit = limit; }
    const GlyphSizeLimit& getGlyphSizeLimit() const { return sizeLimit; }
    // One kerning per character (the first is 0); empty without a face or kerning.
    std::unique_ptr<std::vector<int32_t>> getKerningForText(const std::u32string& text);
    int32_t getKerning(char32_t first, char32_t second);
    // Whether the face has a glyph of its own for the character (not the missing-glyph box).
    bool hasGlyph(char32_t character) const;

    // Metrics of the loaded face at its size, in whole pixels (0 without a face).
    int32_t getAscender() const;
    int32_t getLineHeight() const;
    // The horizontal advance of the character in pixels; 0 when it cannot be loaded.
    int32_t getAdvance(char32_t character);

    // The face's own glyph numbers, as shaped text names its glyphs.
    // The glyph of the character; 0 (the missing-glyph box) when the face has none.
    uint32_t glyphIndexOf(char32_t character) const;
    // Boxes and windows of glyphs are in whole pixels from the glyph's origin
    // on the baseline, y down.
    // The box the glyph's coverage bitmap would fill and its advance as the
    // outline gives it, not hinted, in 1/64 pixels; without rendering it;
    // false when FreeType cannot load it.
    bool measureGlyphIndex(uint32_t glyphIndex, PixelRect& box, int32_t& advance26dot6);
    // What one load of a glyph gave.
    struct RenderedGlyph {
        std::shared_ptr<GlyphBitmap> bitmap;
        // Pixels of the glyph's whole box, drawn or not.
        uint64_t wholePixels = 0;
        // FreeType cannot load or render it, or the whole glyph is larger than
        // the glyph size limit (logged once for the face): it never draws.
        bool refused = false;
    };
    // The glyph's coverage bitmap from one load: the whole glyph when its box
    // has at most `mostWholePixels` pixels or there is no window; else only
    // the part inside `window`, so a glyph far larger than what shows costs
    // what shows (no bitmap when nothing of it lies there).
    RenderedGlyph renderGlyphIndex(uint32_t glyphIndex, const PixelRect* window = nullptr,
                                   uint64_t mostWholePixels = 0);
    // Glyphs loaded from the face so far, by every call that loads one.
    uint64_t getGlyphLoadCount() const { return glyphLoads; }
    // The FreeType face at this size, for a shaper to read; null before loadFont.
    FT_FaceRec_* freeTypeFace() const { return face; }

    float getFontSize() const { return fontSize; }
    const std::string& getFontPath() const { return fontPath; }
    uint32_t getEncoding() const { return encoding; }

private:
    // FT_Load_Char and FT_Load_Glyph with the face's flags, counted; false on failure.
    bool loadCharacter(char32_t character);
    bool loadGlyphIndex(uint32_t glyphIndex);
    // Whether the glyph loaded in the face's slot, rendered (and padded for a
    // distance field), stays within the size limit, and is at most 8 times
    // the pixel size (64 pixels at small sizes) across; logs the first one
    // that does not.
    bool loadedGlyphFits(char32_t character, bool distanceField);
    bool withinSizeLimit(int64_t width, int64_t height) const;
    // Logs the first glyph of the face that is refused for its size.
    void reportOversizedGlyph(const char* glyphName, int64_t width, int64_t height, int64_t mostWidth,
                              int64_t mostHeight);

    float fontSize;
    std::string fontPath;
    std::shared_ptr<FontFreeTypeLibrary> library;
    std::shared_ptr<Data> fontData;
    FT_FaceRec_* face = nullptr;
    int32_t faceIndex;
    uint32_t encoding;
    int32_t dpi = 72;
    GlyphSizeLimit sizeLimit = canvasGlyphSizeLimit;
    bool reportedOversizedGlyph = false;
    uint64_t glyphLoads = 0;
};

} // namespace kestrel
