/*
 * Opens a font face from bytes held in memory and uses FreeType to measure its glyphs and render
 * them to bitmaps. loadFont has to succeed first: it opens the face, picks a character map and
 * sets the size, and while no face is open the queries answer zero, false or null. Glyphs pass
 * through the face's single slot, so a load replaces the glyph loaded before it, and measuring,
 * size checks and rendering work on what the slot holds. Glyphs are reached by character, with an
 * optional distance field, or by glyph index, where a large outline can be rendered only in part.
 * The library handle and the font bytes are shared by all fonts.
 */
#include "text/FontFreeType.h"

#include <algorithm>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/Log.h"
#include "files/FileUtils.h"
#include "text/DistanceMap.h"
#include "text/FontFileReader.h"
#include "text/GlyphRows.h"

namespace kestrel {
namespace {

// Every glyph is loaded the same way (the font's own hinting, never the
// auto-hinter), and without rendering: measured first, then rendered, it gives
// FT_LOAD_RENDER's result, and a measured box is the box a render fills.
constexpr FT_Int32 glyphLoadFlags = FT_LOAD_NO_AUTOHINT;

// Modes without a counterpart here, such as FreeType's one-bit mono bitmaps, come out as Unknown.
GlyphPixelFormat formatOfPixelMode(unsigned char pixelMode) {
    switch (pixelMode) {
    case FT_PIXEL_MODE_GRAY: return GlyphPixelFormat::Gray;
    case FT_PIXEL_MODE_LCD: return GlyphPixelFormat::Lcd;
    case FT_PIXEL_MODE_BGRA: return GlyphPixelFormat::Bgra;
    default: return GlyphPixelFormat::Unknown;
    }
}

// The shift rounds down, also below zero: 100 (1.56 pixels) gives 1 and -100 gives -2. Callers
// that need rounding up add 63 first.
int32_t wholePixels(FT_Pos value26dot6) {
    return static_cast<int32_t>(value26dot6 >> 6);
}

// No real face has a glyph more than a few times the size asked for; one that
// is far larger (a face whose units per em are broken) would cost the time of
// rendering, and of its distance field, of a far larger font.
constexpr int64_t largestGlyphPerPixelSize = 8;
// Below 8 px this floor is the larger bound: 6 px allows 64 pixels a side rather than 48, while 12
// px allows 96.
constexpr int64_t largestGlyphOfSmallSizes = 64;

// The whole pixels the glyph loaded in the slot fills once rendered, from its
// origin on the baseline, y down: an embedded bitmap's own, or the whole
// pixels an outline's control box touches (rounded outward, as FreeType's
// renderer does). In 64 bits, as a broken face's glyph may be far larger than
// 32 bits hold.
struct GlyphBox {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
    PixelRect pixelRect() const { return {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}; }
};

GlyphBox loadedGlyphBox(const FT_GlyphSlot slot) {
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        // bitmap_top counts upward from the baseline, so it is negated for a y that runs down.
        const int64_t left = slot->bitmap_left, top = -int64_t(slot->bitmap_top);
        return {left, top, left + int64_t(slot->bitmap.width), top + int64_t(slot->bitmap.rows)};
    }
    FT_BBox box{};
    FT_Outline_Get_CBox(&slot->outline, &box);
    const auto floorPixel = [](FT_Pos value) { return int64_t(value) >> 6; };
    const auto ceilPixel = [](FT_Pos value) { return (int64_t(value) + 63) >> 6; };
    // Flipping y swaps the roles of the edges: the top comes from yMax and the bottom from yMin.
    // With yMin -70 and yMax 130 the top is -3 and the bottom 2, five rows in all.
    return {floorPixel(box.xMin), -ceilPixel(box.yMax), ceilPixel(box.xMax), -floorPixel(box.yMin)};
}

// The glyph loaded in the slot rendered (an embedded bitmap taken as it is):
// its pixels, size and advance, the box left to the caller; null when
// FreeType cannot render it.
std::shared_ptr<GlyphBitmap> renderLoadedGlyph(const FT_GlyphSlot slot) {
    // Rendering replaces the slot's outline with a bitmap and updates bitmap_left and bitmap_top,
    // which renderGlyphIndex reads afterwards.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bitmap = slot->bitmap;
    auto glyph = std::make_shared<GlyphBitmap>();
    glyph->format = formatOfPixelMode(bitmap.pixel_mode);
    // The pixels are copied because the slot's buffer belongs to FreeType and is reused by the
    // next load. The pitch is passed apart from the row size, as it may be larger than a row or
    // negative.
    glyph->pixels = copyGlyphRows(bitmap.buffer, size_t(bitmap.width) * size_t(bytesPerGlyphPixel(glyph->format)),
                                  bitmap.rows, bitmap.pitch);
    glyph->width = static_cast<int32_t>(bitmap.width);
    glyph->height = static_cast<int32_t>(bitmap.rows);
    glyph->advance = wholePixels(slot->metrics.horiAdvance);
    return glyph;
}

} // namespace

FontFreeTypeLibrary::FontFreeTypeLibrary() {
    // A null handle marks the failure; loadFont tests for it before opening a face.
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
}

FontFreeTypeLibrary::~FontFreeTypeLibrary() {
    fontDataCache.clear();
    if (library != nullptr) FT_Done_FreeType(library);
}

// The static keeps one reference until the program exits and each font holds another, so the
// library is not shut down while a font still has a face open.
std::shared_ptr<FontFreeTypeLibrary> FontFreeTypeLibrary::shared() {
    static std::shared_ptr<FontFreeTypeLibrary> instance = std::make_shared<FontFreeTypeLibrary>();
    return instance;
}

// True only the first time a key is given, since insert reports whether the key was new.
bool FontFreeTypeLibrary::firstReport(const std::string& key) {
    return reported.insert(key).second;
}

// Never returns null. A failed read is cached as empty data like any other result, so the path is
// not read again while the library lives.
std::shared_ptr<Data> FontFreeTypeLibrary::fontData(const std::string& path) {
    auto found = fontDataCache.find(path);
    if (found != fontDataCache.end()) return found->second;
    auto data = std::make_shared<Data>(readFontFile(path));
    fontDataCache.emplace(path, data);
    return data;
}

FontFreeType::FontFreeType(const std::string& fontPath, float fontSize, int32_t faceIndex)
    : fontSize(fontSize), fontPath(fontPath), library(FontFreeTypeLibrary::shared()), faceIndex(faceIndex),
      encoding(FT_ENCODING_UNICODE) {}

FontFreeType::~FontFreeType() {
    // The face is closed in the destructor's body, before the members go, because it still needs
    // both the library and the font bytes.
    if (face != nullptr) FT_Done_Face(face);
}

// May be called again: the earlier face is closed before its bytes are let go. A failure after the
// new face is stored leaves that face open, to be closed by the next call or the destructor.
bool FontFreeType::loadFont() {
    if (face != nullptr) {
        FT_Done_Face(face);
        face = nullptr;
    }
    std::shared_ptr<Data> data = library->fontData(fontPath);
    FT_Face opened = nullptr;
    // Only a missing file is reported here; one that exists but gave no bytes falls through to the
    // parse error below.
    if (data->isEmpty() && !FileUtils::getInstance()->isFileExist(fontPath)) {
        writeLog("[error] font file %s does not exist", fontPath.c_str());
        return false;
    }
    if (library->handle() == nullptr || data->isEmpty() ||
        FT_New_Memory_Face(library->handle(), data->bytes(), data->length(), FT_Long(faceIndex), &opened) != 0) {
        writeLog("[error] failed to parse font %s", fontPath.c_str());
        return false;
    }
    face = opened;
    // FreeType reads from this buffer for as long as the face is open and makes no copy, so the
    // font has to hold on to it.
    fontData = std::move(data);

    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_CharMap fallback = nullptr;
        // Without a Unicode map, the first map with a known encoding is taken, and characters are
        // then looked up by that encoding's codes.
        for (FT_Int i = 0; i < face->num_charmaps && fallback == nullptr; ++i) {
            if (face->charmaps[i]->encoding != FT_ENCODING_NONE) fallback = face->charmaps[i];
        }
        if (fallback == nullptr || FT_Select_Charmap(face, fallback->encoding) != 0) return false;
        encoding = fallback->encoding;
    }
    // FreeType takes sizes in 26.6 fixed point: 12.5 becomes 800.
    const auto size26dot6 = static_cast<FT_F26Dot6>(fontSize * 64.0f);
    if (FT_Set_Char_Size(face, size26dot6, size26dot6, FT_UInt(dpi), FT_UInt(dpi)) != 0) {
        // A bitmap-only face (a colour emoji font, a PCF font) has glyphs at its
        // own sizes alone.
        if (library->firstReport(fontPath + '@' + std::to_string(fontSize))) {
            // The key joins path and size, so loading the same pair again fails without another
            // log line.
            writeLog("[error] font %s has no glyphs at %g px; its text is not drawn", fontPath.c_str(),
                     double(fontSize));
        }
        return false;
    }
    return true;
}

// Judges the glyph already loaded in the slot, before any rendering cost is paid. The glyph's own
// box is held to the bound for the font size, while the size limit applies to the box with its
// distance-field padding.
bool FontFreeType::loadedGlyphFits(char32_t character, bool distanceField) {
    const GlyphBox rendered = loadedGlyphBox(face->glyph);
    const int64_t largestSide = std::max(largestGlyphOfSmallSizes, int64_t(largestGlyphPerPixelSize * double(fontSize)));
    int64_t width = rendered.width(), height = rendered.height();
    if (distanceField) {
        // The padding is worked out once from the unpadded size and added on both sides: with a
        // padding of 4, a 30 x 40 glyph counts as 38 x 48.
        const int64_t padding = distanceFieldPadding(width, height);
        width += 2 * padding;
        height += 2 * padding;
    }
    if (rendered.width() <= largestSide && rendered.height() <= largestSide && withinSizeLimit(width, height)) {
        return true;
    }
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(character));
    reportOversizedGlyph(name, width, height, std::min(largestSide, sizeLimit.width),
                         std::min(largestSide, sizeLimit.height));
    return false;
}

bool FontFreeType::withinSizeLimit(int64_t width, int64_t height) const {
    // The sides are tested first, so the area is multiplied out only for sides within their limits
    // and not for the huge ones of a broken face.
    return width <= sizeLimit.width && height <= sizeLimit.height && width * height <= sizeLimit.pixels;
}

void FontFreeType::reportOversizedGlyph(const char* glyphName, int64_t width, int64_t height, int64_t mostWidth,
                                        int64_t mostHeight) {
    // One line per font object: only the first oversized glyph is named, and later ones are left
    // out silently.
    if (reportedOversizedGlyph) return;
    reportedOversizedGlyph = true;
    writeLog("[error] font %s at %g px has glyphs too large to draw (%s would be %lld x %lld pixels; at "
             "most %lld x %lld are drawn); they are left out",
             fontPath.c_str(), double(fontSize), glyphName, static_cast<long long>(width),
             static_cast<long long>(height), static_cast<long long>(mostWidth), static_cast<long long>(mostHeight));
}

// Succeeds for a character the font lacks too, as FreeType then loads glyph 0, the missing-glyph
// shape; hasGlyph tells the two apart. The counter includes failed loads.
bool FontFreeType::loadCharacter(char32_t character) {
    if (face == nullptr) return false;
    ++glyphLoads;
    return FT_Load_Char(face, character, glyphLoadFlags) == 0;
}

bool FontFreeType::loadGlyphIndex(uint32_t glyphIndex) {
    if (face == nullptr) return false;
    ++glyphLoads;
    return FT_Load_Glyph(face, glyphIndex, glyphLoadFlags) == 0;
}

// The flag only widens the size check by the padding; the result is plain coverage either way, and
// renderGlyph turns it into a field.
std::shared_ptr<GlyphBitmap> FontFreeType::renderCoverage(char32_t character, bool forDistanceField) {
    if (!loadCharacter(character)) return nullptr;
    if (!loadedGlyphFits(character, forDistanceField)) return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    auto glyph = renderLoadedGlyph(slot);
    if (glyph == nullptr) return nullptr;
    // The rectangle comes from the glyph's metrics, not from the bitmap's size, with y down: a
    // vertical bearing of 640 (10 pixels) gives a top of -10.
    glyph->rect = Rect(float(wholePixels(slot->metrics.horiBearingX)),
                       float(-wholePixels(slot->metrics.horiBearingY)),
                       float(wholePixels(slot->metrics.width)), float(wholePixels(slot->metrics.height)));
    return glyph;
}

std::shared_ptr<GlyphBitmap> FontFreeType::renderGlyph(char32_t character, bool distanceField) {
    std::shared_ptr<GlyphBitmap> glyph = renderCoverage(character, distanceField);
    // The padding leaves room for the field to fall off outside the glyph.
    if (glyph != nullptr && distanceField) makeDistanceField(*glyph);
    return glyph;
}

std::unique_ptr<std::vector<int32_t>> FontFreeType::getKerningForText(const std::u32string& text) {
    if (face == nullptr || !FT_HAS_KERNING(face)) return nullptr;
    auto kernings = std::make_unique<std::vector<int32_t>>(text.size(), 0);
    // Entry i is the adjustment between characters i - 1 and i, so entry 0 stays 0 and empty text
    // gives an empty list. A null result means the font has no kerning at all.
    for (size_t i = 1; i < text.size(); ++i) (*kernings)[i] = getKerning(text[i - 1], text[i]);
    return kernings;
}

int32_t FontFreeType::getKerning(char32_t first, char32_t second) {
    if (face == nullptr) return 0;
    const FT_UInt firstIndex = FT_Get_Char_Index(face, first);
    const FT_UInt secondIndex = FT_Get_Char_Index(face, second);
    // Index 0 is the missing glyph, which has no meaningful pair.
    if (firstIndex == 0 || secondIndex == 0) return 0;
    FT_Vector kerning{};
    if (FT_Get_Kerning(face, firstIndex, secondIndex, FT_KERNING_DEFAULT, &kerning) != 0) return 0;
    return wholePixels(kerning.x);
}

bool FontFreeType::hasGlyph(char32_t character) const {
    return face != nullptr && FT_Get_Char_Index(face, character) != 0;
}

int32_t FontFreeType::getAscender() const {
    // Adding 63 rounds up to a whole pixel: 650 gives 11, 640 gives 10.
    return face == nullptr || face->size == nullptr ? 0 : wholePixels(face->size->metrics.ascender + 63);
}

int32_t FontFreeType::getLineHeight() const {
    if (face == nullptr || face->size == nullptr) return 0;
    const FT_Size_Metrics& metrics = face->size->metrics;
    // FreeType's descender is negative below the baseline, so subtracting it adds its depth. The
    // sum is rounded up once: 650 and -140 give 790, which is 13 pixels, where rounding each part
    // would give 14.
    return wholePixels(metrics.ascender - metrics.descender + 63);
}

uint32_t FontFreeType::glyphIndexOf(char32_t character) const {
    return face == nullptr ? 0 : FT_Get_Char_Index(face, character);
}

// The advance is the unhinted one in 1/64 pixel, so it can differ from getAdvance, which drops the
// fraction of the hinted advance. A linear advance of 12.5 pixels, 819200 in 16.16, comes out as
// 800.
bool FontFreeType::measureGlyphIndex(uint32_t glyphIndex, PixelRect& box, int32_t& advance26dot6) {
    if (!loadGlyphIndex(glyphIndex)) return false;
    box = loadedGlyphBox(face->glyph).pixelRect();
    // 16.16 to 26.6, rounded.
    advance26dot6 = int32_t((face->glyph->linearHoriAdvance + 512) >> 10);
    return true;
}

FontFreeType::RenderedGlyph FontFreeType::renderGlyphIndex(uint32_t glyphIndex, const PixelRect* window,
                                                          uint64_t mostWholePixels) {
    RenderedGlyph rendered;
    // Refused until proven otherwise, so each early return below reports a failure. Not refused
    // but without a bitmap means that no part of the glyph lies in the window.
    rendered.refused = true;
    if (!loadGlyphIndex(glyphIndex)) return rendered;
    const FT_GlyphSlot slot = face->glyph;
    // A part of a glyph larger than what shows is drawn, but never of one
    // larger than any canvas holds.
    const GlyphBox box = loadedGlyphBox(slot);
    if (!withinSizeLimit(box.width(), box.height())) {
        char name[24];
        std::snprintf(name, sizeof name, "glyph %u", unsigned(glyphIndex));
        reportOversizedGlyph(name, box.width(), box.height(), sizeLimit.width, sizeLimit.height);
        return rendered;
    }
    const PixelRect whole = box.pixelRect();
    rendered.wholePixels = whole.isEmpty() ? 0 : uint64_t(box.width()) * uint64_t(box.height());
    // All the conditions must hold for a partial render: a 300 x 400 glyph is 120000 pixels, so a
    // limit of 200000 renders it whole even if it sticks out of the window. An embedded bitmap is
    // taken whole at any size.
    const bool clipped = window != nullptr && rendered.wholePixels > mostWholePixels &&
                         slot->format == FT_GLYPH_FORMAT_OUTLINE &&
                         (whole.left < window->left || whole.top < window->top || whole.right > window->right ||
                          whole.bottom > window->bottom);
    if (!clipped) {
        rendered.bitmap = renderLoadedGlyph(slot);
        if (rendered.bitmap == nullptr) return rendered;
        rendered.refused = false;
        GlyphBitmap& glyph = *rendered.bitmap;
        glyph.rect = Rect(float(slot->bitmap_left), float(-slot->bitmap_top), float(glyph.width), float(glyph.height));
        return rendered;
    }
    // Only the window's part: the outline is moved so that the part's
    // bottom-left corner is the bitmap's origin, and rendered into a bitmap
    // of the part's size.
    rendered.refused = false;
    const PixelRect part = intersect(whole, *window);
    if (part.isEmpty()) return rendered;
    auto glyph = std::make_shared<GlyphBitmap>();
    glyph->advance = wholePixels(slot->metrics.horiAdvance);
    glyph->format = GlyphPixelFormat::Gray;
    glyph->width = part.right - part.left;
    glyph->height = part.bottom - part.top;
    // The buffer must start at zero, because FreeType draws the outline into it without clearing
    // it.
    glyph->pixels.assign(size_t(glyph->width) * size_t(glyph->height), 0);
    glyph->rect = Rect(float(part.left), float(part.top), float(glyph->width), float(glyph->height));
    FT_Bitmap target{};
    target.rows = unsigned(glyph->height);
    target.width = unsigned(glyph->width);
    // A positive pitch stores the top row first, and one byte per pixel without padding makes it
    // equal to the width.
    target.pitch = glyph->width;
    target.buffer = glyph->pixels.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    // Outline coordinates are 26.6 with y up, while the part is in whole pixels with y down. For a
    // part with left 10 and bottom -5 the shift is (-640, -320), which takes the point 10 pixels
    // right and 5 above the baseline to the origin. This alters the slot's outline, so the glyph
    // must be loaded again before any other use.
    FT_Outline_Translate(&slot->outline, -FT_Pos(part.left) * 64, FT_Pos(part.bottom) * 64);
    if (FT_Outline_Get_Bitmap(library->handle(), &slot->outline, &target) != 0) {
        rendered.refused = true;
        return rendered;
    }
    rendered.bitmap = std::move(glyph);
    return rendered;
}

// Loads the glyph, and so replaces the one in the slot; 0 can mean a failed load as well as a
// glyph without advance.
int32_t FontFreeType::getAdvance(char32_t character) {
    if (!loadCharacter(character)) return 0;
    return wholePixels(face->glyph->metrics.horiAdvance);
}

} // namespace kestrel
