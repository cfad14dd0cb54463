/*
 * Lays out text in one font file at one pixel size, with installed fallback faces for characters
 * the file lacks, and draws the result onto a coverage surface. A line is stripped of control
 * characters, each character is given a face, runs of one face are shaped by HarfBuzz, and the pen
 * is summed in 26.6 fixed point and rounded to pixels last. Plain text takes a shorter way through
 * a table of shaped words. The layout, buffers and tables are members that calls reuse, so a
 * returned layout or bitmap holds only until a later call replaces it.
 */
#include "text/CanvasFont.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "text/FontMatcher.h"

namespace kestrel {
namespace {

// Line breaks and tabs count as control characters too, so they never reach the shaper.
bool isControl(char32_t character) {
    return character < 0x20 || character == 0x7F;
}

// Marks, joiners and selectors in a row that are drawn (Unicode's stream-safe
// text keeps to 30).
constexpr size_t maxMarksInARow = 64;

// A character that belongs to the cluster of the one before it: a mark, a
// joiner or a variation selector.
bool continuesCluster(char32_t character) {
    // The joiners are format characters by category, so the switch below would not catch them.
    if (character == 0x200C || character == 0x200D || (character >= 0xFE00 && character <= 0xFE0F) ||
        (character >= 0xE0100 && character <= 0xE01EF))
        return true;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), character)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

// Appends what a line of the text draws: no control characters, and past a
// few dozen marks on one letter not the rest (the shaper's search for each
// mark's letter would cost the square of their number).
// With `from`, records for each the index of the character it is.
void appendDrawnCharacters(const char32_t* begin, const char32_t* end, std::u32string& drawn,
                           std::vector<uint32_t>* from = nullptr) {
    size_t marksInARow = 0;
    for (const char32_t* character = begin; character != end; ++character) {
        if (isControl(*character)) continue;
        // No combining mark lies below 0x300, which spares plain text the category lookup. After a
        // letter with 70 marks, marks 1 to 64 are drawn and 65 to 70 skipped; the next letter sets
        // the count back to 0.
        marksInARow = *character >= 0x300 && continuesCluster(*character) ? marksInARow + 1 : 0;
        if (marksInARow > maxMarksInARow) continue;
        drawn.push_back(*character);
        if (from) from->push_back(uint32_t(character - begin));
    }
}

// 26.6 fixed point to the nearest whole pixel.
int64_t roundedPixels(int64_t value26dot6) {
    // Adding half a pixel (32 of 64) before the shift rounds halves up: 95 gives 1, 96 gives 2,
    // and -33 gives -1.
    return (value26dot6 + 32) >> 6;
}

// Positions of extremely long text stop at the ends of the range instead of wrapping round to the
// other side.
int32_t clampedToInt32(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Distinct words whose shaping is kept, and characters whose face is; past
// either the table starts over. Longer words are shaped for each call.
constexpr size_t wordTableLimit = 4096;
constexpr size_t characterTableLimit = 65536;
constexpr size_t longestKeptWord = 64;
// Glyphs remembered as refused; past it the memory starts over.
constexpr size_t refusedGlyphLimit = 65536;

} // namespace

// Slot 0 is the font file itself; fallback faces are appended behind it. The face is only created
// here and must be loaded before use, which open does.
CanvasFont::CanvasFont(const std::string& fontFile, int32_t pixelSize, std::optional<FallbackFamily> fallback)
    : pixelSize(pixelSize), fallback(std::move(fallback)) {
    faces.push_back(Face{std::make_unique<FontFreeType>(fontFile, float(pixelSize)), nullptr});
}

// The shapers are plain HarfBuzz handles, so they are released by hand, while the faces they were
// made from still exist: members are destroyed after this body.
CanvasFont::~CanvasFont() {
    for (Face& face : faces)
        if (face.shaper != nullptr) hb_font_destroy(face.shaper);
    if (buffer != nullptr) hb_buffer_destroy(buffer);
}

// Gives null for an empty path, a size below 1 or a font file that does not load, so a CanvasFont
// handed out has a loaded primary face.
std::shared_ptr<CanvasFont> CanvasFont::open(const std::string& fontFile, int32_t pixelSize,
                                             std::optional<FallbackFamily> fallback) {
    if (fontFile.empty() || pixelSize < 1) return nullptr;
    std::shared_ptr<CanvasFont> canvasFont(new CanvasFont(fontFile, pixelSize, std::move(fallback)));
    if (!canvasFont->faces.front().freeType->loadFont()) return nullptr;
    return canvasFont;
}

uint64_t CanvasFont::glyphLoadCount() const {
    uint64_t loads = 0;
    for (const Face& face : faces) loads += face.freeType->getGlyphLoadCount();
    return loads;
}

// A mark stays in the fallback face of the letter before it if that face has it, so both are
// shaped in one run. That answer depends on the neighbour and is therefore not stored in the
// table. Otherwise the primary face comes first, then the fallbacks; 0 is also the answer when no
// face has the character.
uint16_t CanvasFont::faceFor(char32_t character, uint16_t previousFace) {
    if (previousFace != 0 && character >= 0x300 && continuesCluster(character) &&
        faces[previousFace].freeType->glyphIndexOf(character) != 0)
        return previousFace;
    const auto known = characterFaces.find(character);
    if (known != characterFaces.end()) return known->second;
    // Only remembered answers are lost here. The opened faces keep their slots, so face numbers in
    // existing layouts and cached words stay valid.
    if (characterFaces.size() >= characterTableLimit) characterFaces.clear();
    const uint16_t face = primary().glyphIndexOf(character) != 0 ? 0 : fallbackFaceFor(character);
    characterFaces.emplace(character, face);
    return face;
}

// Tries the installed faces in the order the matcher lists them and opens each file and index at
// most once. Slot 0 can never be a fallback, so it serves both as the mark for a face that did not
// open and as the answer for no face found.
uint16_t CanvasFont::fallbackFaceFor(char32_t character) {
    if (!fallback) return 0;
    for (const InstalledFace& installed : installedFacesWithCharacter(fallback->family, fallback->bold, character)) {
        auto slot = fallbackSlots.find({installed.file, installed.index});
        if (slot == fallbackSlots.end()) {
            uint16_t opened = 0;
            auto face = std::make_unique<FontFreeType>(installed.file, float(pixelSize), installed.index);
            // Face numbers are 16 bits wide, so no more faces are opened once the numbers run out.
            // The failure is stored below like any other and not tried again.
            if (faces.size() < UINT16_MAX && face->loadFont()) {
                opened = uint16_t(faces.size());
                faces.push_back(Face{std::move(face), nullptr});
            }
            slot = fallbackSlots.emplace(std::make_pair(installed.file, installed.index), opened).first;
        }
        if (slot->second != 0 && faces[slot->second].freeType->glyphIndexOf(character) != 0) return slot->second;
    }
    return 0;
}

// Found and measured once, then kept. The advance is in 26.6 units like the pen it is added to; a
// space that cannot be measured takes no room.
const CanvasFont::CharacterGlyph& CanvasFont::spaceGlyph() {
    if (!space) {
        CharacterGlyph glyph;
        glyph.face = faceFor(U' ', 0);
        FontFreeType& face = *faces[glyph.face].freeType;
        glyph.glyph = face.glyphIndexOf(U' ');
        PixelRect box;
        if (!face.measureGlyphIndex(glyph.glyph, box, glyph.advance)) glyph.advance = 0;
        space = glyph;
    }
    return *space;
}

// Made at the first run that needs the face and kept until the destructor; the HarfBuzz font holds
// its own reference to the FreeType face.
hb_font_t* CanvasFont::shaperOf(uint16_t face) {
    Face& entry = faces[face];
    if (entry.shaper == nullptr) {
        entry.shaper = hb_ft_font_create_referenced(entry.freeType->freeTypeFace());
        // Advances as the outlines give them, not hinted, as the unshaped text has.
        hb_ft_font_set_load_flags(entry.shaper, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    }
    return entry.shaper;
}

// Appends the run's glyphs, still in 26.6 units, and returns the pen after them, which is where
// the next run starts.
int64_t CanvasFont::shapeRun(const char32_t* text, size_t length, const TextRun& run, int64_t penX,
                             std::vector<PlacedGlyph>& glyphs) {
    if (buffer == nullptr) buffer = hb_buffer_create();
    // Clearing also resets direction, script and language, so they have to be set again for each
    // run.
    hb_buffer_clear_contents(buffer);
    // The whole line goes in as context, so letters join across runs.
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text), int(length), run.start, int(run.length));
    // Odd embedding levels run right to left, even ones left to right.
    hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const auto script = hb_script_t(run.script);
    // A run without a script of its own leaves it unset, and the guess below fills it in from the
    // text. The guess touches only what is unset, so the direction just given stays.
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED) hb_buffer_set_script(buffer, script);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(shaperOf(run.face), buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned int i = 0; i < count; ++i) {
        PlacedGlyph placed;
        placed.glyph = infos[i].codepoint;
        placed.face = run.face;
        placed.x = clampedToInt32(penX + positions[i].x_offset);
        // HarfBuzz counts y upwards, the layout downwards.
        placed.y = clampedToInt32(-int64_t(positions[i].y_offset));
        // Clusters are indices into the whole line, not into the run, because the whole line was
        // passed as context.
        placed.cluster = infos[i].cluster;
        // The pen without the glyph's own offset: the edges of characters are taken from it, so a
        // shifted mark does not move them.
        placed.pen = clampedToInt32(penX);
        glyphs.push_back(placed);
        penX += positions[i].x_advance;
    }
    return penX;
}

int64_t CanvasFont::shapeLine(const char32_t* text, size_t length, bool bidirectional,
                              std::vector<PlacedGlyph>& glyphs, bool rightToLeft) {
    lineFaces.resize(length);
    uint16_t previous = 0;
    // Each choice is passed on to the next character, so a row of marks can follow its letter into
    // a fallback face.
    for (size_t i = 0; i < length; ++i) previous = lineFaces[i] = faceFor(text[i], previous);
    if (bidirectional) {
        // The pen moves through the runs in the order they are listed, so that order is the one on
        // screen from left to right, while each run's start still refers to the text.
        splitter.split(text, length, lineFaces.data(), runs, rightToLeft);
        lineLevels.assign(length, 0);
        for (const TextRun& run : runs) std::fill_n(lineLevels.begin() + run.start, run.length, run.level);
    } else {
        // One direction and script: runs of one face.
        runs.clear();
        // Faces 0 0 2 0 give three runs: two characters from 0, one from 2 and one from 3.
        for (size_t i = 0; i < length;) {
            size_t end = i + 1;
            while (end < length && lineFaces[end] == lineFaces[i]) ++end;
            TextRun run;
            run.start = uint32_t(i);
            run.length = uint32_t(end - i);
            run.script = HB_SCRIPT_COMMON;
            run.face = lineFaces[i];
            runs.push_back(run);
            i = end;
        }
    }
    int64_t penX = 0;
    for (const TextRun& run : runs) penX = shapeRun(text, length, run, penX, glyphs);
    return penX;
}

// Positions are relative to the word's start and unrounded, so one entry serves wherever the word
// stands. The reference holds only until the next call, which may overwrite longWord or empty the
// table.
const CanvasFont::ShapedWord& CanvasFont::shapedWord(const char32_t* text, size_t length) {
    if (length > longestKeptWord) {
        longWord.glyphs.clear();
        longWord.advance = shapeLine(text, length, false, longWord.glyphs);
        return longWord;
    }
    wordKey.assign(text, length);
    const auto found = words.find(wordKey);
    if (found != words.end()) return found->second;
    if (words.size() >= wordTableLimit) words.clear();
    ShapedWord word;
    word.advance = shapeLine(text, length, false, word.glyphs);
    return words.emplace(wordKey, std::move(word)).first->second;
}

// Appends the line's glyphs in whole pixels and returns its width, never below 0. Text that needs
// no shaping and is not right to left goes word by word; anything else is split by direction and
// shaped as one line. Only the second way writes lineLevels.
int32_t CanvasFont::layOutLine(const char32_t* text, size_t length, std::vector<PlacedGlyph>& glyphs,
                               bool rightToLeft) {
    int64_t penX = 0;
    if (!rightToLeft && std::all_of(text, text + length, drawsWithoutShaping)) {
        // Word by word, each shaped once and kept: no joining, reordering or
        // marks to care for, only kerning and ligatures inside words.
        for (size_t start = 0; start < length;) {
            if (text[start] == U' ') {
                const CharacterGlyph& space = spaceGlyph();
                const int32_t x = clampedToInt32(roundedPixels(penX));
                glyphs.push_back(PlacedGlyph{space.glyph, space.face, x, 0, uint32_t(start), x});
                penX += space.advance;
                ++start;
                continue;
            }
            size_t end = start + 1;
            while (end < length && text[end] != U' ') ++end;
            const ShapedWord& word = shapedWord(text + start, end - start);
            for (const PlacedGlyph& shaped : word.glyphs) {
                // The sum is rounded, not its parts: three advances of 100 units end at 300, which
                // is 5 pixels, while rounding each to 2 would give 6. The cluster is moved from an
                // index in the word to one in the line.
                glyphs.push_back(PlacedGlyph{shaped.glyph, shaped.face, clampedToInt32(roundedPixels(penX + shaped.x)),
                                             clampedToInt32(roundedPixels(shaped.y)), uint32_t(start + shaped.cluster),
                                             clampedToInt32(roundedPixels(penX + shaped.pen))});
            }
            penX += word.advance;
            start = end;
        }
        return clampedToInt32(std::max<int64_t>(roundedPixels(penX), 0));
    }
    const size_t first = glyphs.size();
    penX = shapeLine(text, length, true, glyphs, rightToLeft);
    // Glyphs that were in the vector before this call are already in pixels and must not be
    // rounded again.
    for (size_t i = first; i < glyphs.size(); ++i) {
        glyphs[i].x = clampedToInt32(roundedPixels(glyphs[i].x));
        glyphs[i].y = clampedToInt32(roundedPixels(glyphs[i].y));
        glyphs[i].pen = clampedToInt32(roundedPixels(glyphs[i].pen));
    }
    return clampedToInt32(std::max<int64_t>(roundedPixels(penX), 0));
}

// Returns the shared layout, which the next call for another text or line overwrites.
const CanvasTextLayout& CanvasFont::layOut(const std::u32string& text) {
    // Games draw the same text again and again: its layout stays as it was.
    if (layoutOfText && text == laidOutText) return layout;
    laidOutText = text;
    layoutOfText = true;
    layout.glyphs.clear();
    layout.extent = {};
    // Empty text has no height either, not that of one line.
    if (text.empty()) return layout;
    line.clear();
    // Line breaks drop out here, so the glyphs of the whole text stand in one row; only the extent
    // is worked out line by line.
    appendDrawnCharacters(text.data(), text.data() + text.size(), line);
    // A break at the end counts as well: "a\nb\n" has three lines, the last one empty.
    const int64_t lines = 1 + std::count(text.begin(), text.end(), U'\n');
    int64_t widest = layOutLine(line.data(), line.size(), layout.glyphs);
    if (lines > 1) {
        // Each line's own width: a line break ends what joins or reorders.
        // The whole text is laid out: `line` now holds each line in turn.
        widest = 0;
        for (size_t start = 0; start <= text.size();) {
            // Without a further break, find gives npos and the line ends with the text. For
            // "ab\nc" the lines are 0 to 2 and 3 to 4; then start is 5, past the size of 4, and
            // the loop ends.
            const size_t end = std::min(text.find(U'\n', start), text.size());
            line.clear();
            appendDrawnCharacters(text.data() + start, text.data() + end, line);
            lineGlyphs.clear();
            widest = std::max<int64_t>(widest, layOutLine(line.data(), line.size(), lineGlyphs));
            start = end + 1;
        }
    }
    layout.extent.width = clampedToInt32(widest);
    layout.extent.height = clampedToInt32(lines * primary().getLineHeight());
    return layout;
}

// Lays out a single line and also tells, for each character of text, its left and right edge,
// cluster and level. The result uses the same layout member as layOut.
const CanvasTextLayout& CanvasFont::layOutLine(const std::u32string& text, bool rightToLeft,
                                               std::vector<CharacterPlace>& places) {
    // The layout no longer belongs to the remembered text, so layOut must not return it as such.
    layoutOfText = false;
    layout.glyphs.clear();
    layout.extent = {};
    places.assign(text.size(), CharacterPlace{});
    line.clear();
    drawnFrom.clear();
    appendDrawnCharacters(text.data(), text.data() + text.size(), line, &drawnFrom);
    const size_t drawn = line.size();
    // Plain text leaves the levels untouched, so without this those of an earlier line would be
    // read below.
    lineLevels.assign(drawn, 0);
    const int32_t width = layOutLine(line.data(), drawn, layout.glyphs, rightToLeft);
    layout.extent = {width, text.empty() ? 0 : primary().getLineHeight()};
    if (drawn == 0) return layout;

    // Each cluster's edges: from the pen before its first glyph to the pen
    // before the next cluster's glyphs (the line's end after the last).
    struct Edges {
        // Left beyond right means that no glyph has been seen; the first one replaces both through
        // min and max.
        int32_t left = INT32_MAX, right = INT32_MIN;
    };
    std::vector<Edges> edges(drawn);
    std::vector<bool> starts(drawn, false);
    const std::vector<PlacedGlyph>& glyphs = layout.glyphs;
    for (size_t g = 0; g < glyphs.size();) {
        const uint32_t cluster = glyphs[g].cluster;
        size_t next = g + 1;
        while (next < glyphs.size() && glyphs[next].cluster == cluster) ++next;
        if (cluster < drawn) {
            const int32_t right = next < glyphs.size() ? glyphs[next].pen : width;
            Edges& edge = edges[cluster];
            // Min and max keep left before right even if the pen moves backwards, and join groups
            // of one cluster that lie apart. Pens 0, 10 and 14 with clusters 0, 1, 1 and width 20
            // give 0 to 10 and 10 to 20.
            edge.left = std::min({edge.left, glyphs[g].pen, right});
            edge.right = std::max({edge.right, glyphs[g].pen, right});
            starts[cluster] = true;
        }
        g = next;
    }
    // A code point without glyphs of its own belongs to the cluster before it
    // in its run; a run always starts a cluster.
    uint32_t cluster = 0;
    for (size_t i = 0; i < drawn; ++i) {
        const bool runStarts = i == 0 || lineLevels[i] != lineLevels[i - 1];
        // If the first two characters of three form a ligature, the glyphs have clusters 0 and 2:
        // character 1 has none of its own and shares the edges of character 0, while character 2
        // starts anew.
        if (starts[i] || runStarts) cluster = uint32_t(i);
        CharacterPlace& place = places[drawnFrom[i]];
        const Edges& edge = edges[cluster];
        place.left = edge.left <= edge.right ? edge.left : 0;
        place.right = edge.left <= edge.right ? edge.right : 0;
        // Clusters count drawn characters, while the caller counts characters of text, so the
        // index is mapped back.
        place.cluster = drawnFrom[cluster];
        place.level = lineLevels[i];
    }
    // What is not drawn lies where the drawn code point before it does.
    for (size_t i = 0, j = 0; i < text.size(); ++i) {
        // For "a\tb" the drawn indices are 0 and 2, so the tab takes the place of the a. Undrawn
        // characters before the first drawn one keep the default place.
        if (j < drawn && drawnFrom[j] == i) {
            ++j;
            continue;
        }
        if (j > 0) places[i] = places[drawnFrom[j - 1]];
    }
    return layout;
}

// Looks in the direct table first, then in the cache, and renders only if both fail. Null means
// that there is nothing to draw. Use the bitmap before the next call, which may replace it.
const GlyphBitmap* CanvasFont::glyphBitmap(const PlacedGlyph& placed, const PixelRect& window) {
    // The direct table holds bare pointers to cached bitmaps, so it is emptied whenever the
    // cache's generation has changed.
    if (cache.generation() != directGeneration) {
        directBitmaps.fill(nullptr);
        directGeneration = cache.generation();
    }
    const bool direct = placed.face == 0 && placed.glyph < directGlyphCount;
    if (direct && directBitmaps[placed.glyph] != nullptr) return directBitmaps[placed.glyph];
    // The face fills the upper half, so equal glyph numbers of two faces stay apart: face 1, glyph
    // 5 is 0x100000005.
    const uint64_t key = uint64_t(placed.face) << 32 | placed.glyph;
    const GlyphBitmap* bitmap = cache.find(key);
    if (bitmap == nullptr) {
        // A glyph is loaded once to be measured and rendered; one that can
        // never be drawn is not loaded again.
        if (refusedGlyphs.count(key) != 0) return nullptr;
        FontFreeType& face = *faces[placed.face].freeType;
        FontFreeType::RenderedGlyph rendered =
            face.renderGlyphIndex(placed.glyph, &window, CanvasGlyphCache::largestKeptGlyph());
        if (rendered.refused) {
            if (refusedGlyphs.size() >= refusedGlyphLimit) refusedGlyphs.clear();
            refusedGlyphs.insert(key);
            return nullptr;
        }
        // A glyph too large to keep lives in a single slot until the next such glyph. It enters
        // neither the cache nor the direct table, so it is rendered for the given window each
        // time.
        if (rendered.wholePixels > CanvasGlyphCache::largestKeptGlyph()) {
            unkeptGlyph = std::move(rendered.bitmap);
            return unkeptGlyph.get();
        }
        bitmap = cache.keep(key, std::move(rendered.bitmap));
        // Keeping a bitmap can itself change the generation. Without catching up here, the next
        // call would see the difference and wipe the pointer stored below.
        if (cache.generation() != directGeneration) {
            directBitmaps.fill(nullptr);
            directGeneration = cache.generation();
        }
    }
    if (direct) directBitmaps[placed.glyph] = bitmap;
    return bitmap;
}

void CanvasFont::draw(const CanvasTextLayout& text, int32_t left, int32_t top, const TextExtent& box,
                      CoverageSurface& surface) {
    // The far edges are added in 64 bits and clamped, so a huge box cannot wrap round into an
    // empty or negative one.
    const PixelRect clip = intersect(
        PixelRect{left, top, clampedToInt32(int64_t(left) + box.width), clampedToInt32(int64_t(top) + box.height)},
        surface.bounds());
    if (clip.isEmpty()) return;
    // Glyph positions are relative to the baseline, which lies the ascender below the top of the
    // box.
    const int64_t baseline = int64_t(top) + getAscender();
    for (const PlacedGlyph& placed : text.glyphs) {
        const int64_t originX = int64_t(left) + placed.x, originY = baseline + placed.y;
        // Origins about a billion pixels away are skipped, which leaves the subtractions below
        // room before they are narrowed to 32 bits.
        if (originX <= INT32_MIN / 2 || originX >= INT32_MAX / 2 || originY <= INT32_MIN / 2 ||
            originY >= INT32_MAX / 2)
            continue;
        // The clip as seen from the glyph's origin: a clip starting at 10 with the origin at 50
        // gives a left edge of -40.
        const PixelRect window{int32_t(clip.left - originX), int32_t(clip.top - originY),
                                   int32_t(clip.right - originX), int32_t(clip.bottom - originY)};
        const GlyphBitmap* bitmap = glyphBitmap(placed, window);
        if (bitmap == nullptr) continue;
        // The bitmap's rect is relative to the glyph's origin, so its corner is added to reach
        // surface coordinates.
        surface.drawGlyph(*bitmap, int32_t(originX + int64_t(bitmap->rect.origin.x)),
                          int32_t(originY + int64_t(bitmap->rect.origin.y)), clip);
    }
}

} // namespace kestrel
