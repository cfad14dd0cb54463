#pragma once
// Fonts on the test machine, a log recorder, and FreeType figures computed
// directly, to check the text code against.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/Log.h"
#include "tests/support/ReadWholeFile.h"

namespace texttest {

inline const std::string fontFolder = "/usr/share/fonts/truetype/dejavu/";
inline const std::string sansFont = fontFolder + "DejaVuSans.ttf";
inline const std::string monoFont = fontFolder + "DejaVuSansMono.ttf";
inline const std::string serifFont = fontFolder + "DejaVuSerif.ttf";

// The bytes of a TrueType font file with the units per em of its 'head' table
// set to `unitsPerEm`: every outline then scales to that many times its size
// (DejaVu's 2048 units at 16: glyphs about 60 times the size asked for). The
// bytes unchanged when the file has no 'head' table.
inline std::string withUnitsPerEm(std::string font, unsigned unitsPerEm) {
    auto number = [&](size_t at, int bytes) {
        unsigned long value = 0;
        for (int i = 0; i < bytes && at + size_t(i) < font.size(); ++i) value = value << 8 | (unsigned char)font[at + i];
        return value;
    };
    const size_t tables = number(4, 2);
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        if (record + 16 > font.size() || font.compare(record, 4, "head") != 0) continue;
        const size_t field = number(record + 8, 4) + 18;
        if (field + 2 > font.size()) break;
        font[field] = char(unitsPerEm >> 8);
        font[field + 1] = char(unitsPerEm & 0xFF);
        break;
    }
    return font;
}

// Collects everything logged while it lives.
class LogRecorder {
public:
    LogRecorder() {
        kestrel::setLogSink([this](std::string_view piece) { text.append(piece); });
    }
    ~LogRecorder() { kestrel::setLogSink(nullptr); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;
    const std::string& logged() const { return text; }

private:
    std::string text;
};

// A face opened straight from FreeType at a pixel size (72 dpi); faceIndex
// picks the face of a collection file.
class ReferenceFace {
public:
    ReferenceFace(const std::string& path, int pixelSize, int faceIndex = 0) {
        ok = FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), faceIndex, &face) == 0 &&
             FT_Set_Char_Size(face, pixelSize * 64, pixelSize * 64, 72, 72) == 0;
    }
    ~ReferenceFace() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    bool isOpen() const { return ok; }
    FT_Face get() const { return face; }

    int advance(char32_t character) {
        FT_Load_Char(face, character, FT_LOAD_NO_AUTOHINT);
        return int(face->glyph->metrics.horiAdvance >> 6);
    }
    bool hasGlyph(char32_t character) const { return FT_Get_Char_Index(face, character) != 0; }
    // The advance the outline gives, not hinted, in 1/64 pixels (rounded).
    long outlineAdvance(char32_t character) {
        FT_Load_Char(face, character, FT_LOAD_NO_AUTOHINT);
        return (face->glyph->linearHoriAdvance + 512) >> 10;
    }
    // The width of the line as a shaper lays out text that needs no more
    // than kerning: the outline advances and the face's kerning pairs added
    // up, rounded to whole pixels once.
    int textWidth(const std::u32string& line) {
        long width = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            width += outlineAdvance(line[i]);
            FT_Vector kerning{};
            if (i > 0 && FT_Get_Kerning(face, FT_Get_Char_Index(face, line[i - 1]), FT_Get_Char_Index(face, line[i]),
                                        FT_KERNING_UNFITTED, &kerning) == 0)
                width += kerning.x;
        }
        return int((width + 32) >> 6);
    }
    int ascender() const { return int((face->size->metrics.ascender + 63) >> 6); }
    int lineHeight() const {
        return int((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
    }

    // The rendered glyph's coverage, row by row, with its placement.
    struct Glyph {
        int left = 0;
        int top = 0;
        int width = 0;
        int rows = 0;
        int pitch = 0;
        std::vector<unsigned char> coverage;
    };
    Glyph render(char32_t character) { return renderIndex(FT_Get_Char_Index(face, character)); }
    // The glyph of that number in the face (as a shaper names glyphs).
    Glyph renderIndex(unsigned glyphIndex) {
        Glyph glyph;
        if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT) != 0) return glyph;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        glyph.left = face->glyph->bitmap_left;
        glyph.top = face->glyph->bitmap_top;
        glyph.width = int(bitmap.width);
        glyph.rows = int(bitmap.rows);
        glyph.pitch = bitmap.pitch;
        for (int row = 0; row < glyph.rows; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                glyph.coverage.push_back(bitmap.buffer[row * bitmap.pitch + column]);
            }
        }
        return glyph;
    }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool ok = false;
};



using kestrel::test::readWholeFile;

} // namespace texttest
