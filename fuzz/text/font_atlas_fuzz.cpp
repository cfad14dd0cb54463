// A font file of a game or a hot update through what labels do with it after
// FreeType has opened it: glyphs measured and rendered, plain or as distance
// fields, packed into atlas frames (small ones, so that frames fill up), their
// kerning read, and a label laid out with them. The input begins with eight
// bytes: the pixel size, the choices (distance field, small frames, outline),
// and the first characters of two runs of eight to render; the font follows.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/Data.h"
#include "core/Log.h"
#include "core/TextEncoding.h"
#include "text/FontAtlas.h"
#include "text/FontFreeType.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"

namespace {

// No such file: the font library's cached bytes for this path are the input's.
const std::string fontPath = "font-atlas-fuzz.ttf";

char32_t codePointAt(const uint8_t* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, 3);
    return char32_t(value % 0x110000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (kestrel::setLogSink([](std::string_view) {}), true);
    (void)quiet;
    if (size < 8) return 0;
    const bool distanceField = data[1] & 1, smallFrames = data[1] & 2, outline = data[1] & 4;
    // Distance fields cost most: they are made at smaller sizes.
    const float pixelSize = float(4 + data[0] % (distanceField ? 28 : 60));
    std::u32string text = U"Ag W.\n";
    for (const size_t at : {2, 5}) {
        const char32_t first = codePointAt(data + at);
        for (char32_t c = first; c < first + 8 && c < 0x110000; ++c) text += c;
    }
    kestrel::Data font;
    font.copyFrom(data + 8, int32_t(size - 8));
    *kestrel::FontFreeTypeLibrary::shared()->fontData(fontPath) = font;

    kestrel::FontFreeType face(fontPath, pixelSize);
    if (!face.loadFont()) return 0;
    const int32_t frameSide = smallFrames ? 64 : 1024;
    kestrel::FontAtlas atlas(kestrel::GlyphPixelFormat::Gray, frameSide, frameSide, distanceField);
    atlas.init();
    face.setGlyphSizeLimit(atlas.largestGlyph());
    atlas.prepareLetters(text, &face);
    for (const char32_t c : text) {
        if (auto glyph = atlas.getGlyph(c, &face)) {
            const kestrel::FontAtlasFrame* frame = atlas.getFrame(glyph->textureIndex);
            if (frame == nullptr || frame->getBuffer().size() != size_t(frameSide) * size_t(frameSide)) __builtin_trap();
        }
    }
    face.getKerningForText(text);
    (void)face.getLineHeight();

    kestrel::LabelLayoutInfo info{};
    kestrel::setLabelLayoutDefaults(info);
    info.lineHeight = pixelSize;
    info.width = 200;
    info.height = 100;
    info.overflow = data[1] >> 4 & 3;
    info.wrap = true;
    info.outlineSize = outline ? 1.0f : 0.0f;
    std::string utf8;
    // A run may hold surrogates, which UTF-8 cannot: then the label shows the first line alone.
    if (!kestrel::convertUtf32ToUtf8(text, utf8)) utf8 = "Ag W.";
    kestrel::LabelLayout layout(nullptr);
    layout.init(fontPath, utf8, pixelSize, 0, &info);
    return 0;
}
