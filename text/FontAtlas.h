#pragma once
// Glyph atlases: one-byte-per-pixel 1024 x 1024 frames, each with its GL
// texture, into which glyphs are packed row by row the first time a label
// needs them. TTFLabelAtlas pairs an atlas with its font, and the registry
// shares one atlas per font, integer size and distance-field choice.
//
// A distance-field atlas makes the fields of a call's new glyphs on the
// calling thread up to a small amount; the fields past it are made on worker
// threads while the engine runs. Such a glyph is placed at once (its
// letter definition, and so every layout, is what it will be) and its pixels
// are blank until its batch of fields is back, a frame or more later, when
// they are written into its frame and uploaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/math/Rect.h"
#include "text/DistanceFieldWorkers.h"
#include "text/FontFreeType.h"
#include "text/GlyphBitmap.h"

namespace kestrel {
namespace renderer {
class Texture2D;
}

struct LabelLayoutInfo;

struct FontLetterDefinition {
    Rect textureRect;   // u, v, width, height in texture coordinates
    Rect glyphRect;     // bearing x, minus bearing y, width, height in pixels
    int32_t textureIndex = 0;
    float advance = 0.0f;
    int32_t padding = 0;
};

class FontAtlasFrame {
public:
    FontAtlasFrame() = default;
    virtual ~FontAtlasFrame();
    FontAtlasFrame(const FontAtlasFrame&) = delete;
    FontAtlasFrame& operator=(const FontAtlasFrame&) = delete;
    FontAtlasFrame(FontAtlasFrame&& other) noexcept;
    FontAtlasFrame& operator=(FontAtlasFrame&& other) noexcept;

    void init(GlyphPixelFormat format, int32_t width, int32_t height);
    // Opens a new row when the current one is too narrow.
    bool hasSpace(int32_t width, int32_t height);
    enum class AddResult { Placed = 0, Full = 1 };
    // pixels holds height rows of width pixels; placed receives the rectangle.
    AddResult addGlyph(int32_t width, int32_t height, const uint8_t* pixels, Rect& placed);
    // Writes the pixels of a glyph placed before (height rows of width
    // pixels) into its place, to be uploaded with the next getTexture.
    void fillGlyph(const Rect& placed, const uint8_t* pixels);
    // The frame's texture with every row touched since the last call uploaded;
    // null when no graphics device exists.
    renderer::Texture2D* getTexture();

    const std::vector<uint8_t>& getBuffer() const { return buffer; }
    bool isDirty() const { return dirty != 0; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }

private:
    void releaseTexture();

    std::vector<uint8_t> buffer;
    int32_t dirty = 0;
    Rect dirtyRect;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowTop = 2;
    int32_t nextX = 2;
    int32_t rowHeight = 0;
    GlyphPixelFormat format = GlyphPixelFormat::Gray;
    renderer::Texture2D* texture = nullptr;  // retained
};

class FontAtlas : public std::enable_shared_from_this<FontAtlas> {
public:
    FontAtlas(GlyphPixelFormat format, int32_t width, int32_t height, bool distanceField);
    virtual ~FontAtlas() = default;
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    void init();
    // The glyph of the character; rendered and added when missing and a font is given.
    std::optional<FontLetterDefinition> getGlyph(char32_t character, FontFreeType* font);
    // Renders and adds every missing character; true when every add succeeded.
    bool prepareLetters(const std::u32string& text, FontFreeType* font);
    // The frame holding texture index; null past the last frame.
    FontAtlasFrame* getFrame(int32_t textureIndex);

    // The largest glyph an empty frame holds (the frame's margins left out).
    GlyphSizeLimit largestGlyph() const;
    bool isDistanceField() const { return distanceField; }
    // Glyphs placed whose distance fields are still being made; they draw
    // nothing until then.
    size_t pendingFieldCount() const { return pendingFields; }
    // Distance-field pixels one call makes on the calling thread (when the
    // rest can be made on the workers; an atlas not held by a shared pointer,
    // or one without a running engine, makes all of them at once).
    static constexpr uint64_t fieldPixelsMadeAtOnce = 32 * 1024;
    int32_t getCurrentFrameIndex() const { return currentFrameIndex; }
    size_t glyphCount() const { return glyphs.size(); }

private:
    struct PendingField {
        uint64_t generation;
        int32_t textureIndex;
        Rect placed;
    };
    // The fields of one call's new glyphs to be made on the workers.
    struct FieldBatch;

    bool addGlyph(char32_t character, const GlyphBitmap& bitmap);
    // Places a glyph the atlas does not hold and records its letter; pixels
    // null leaves its place blank. Where it went; none when no frame holds it.
    std::optional<Rect> placeGlyph(char32_t character, const GlyphBitmap& bitmap, const uint8_t* pixels);
    // Renders and adds the character: nothing when it cannot be rendered, else whether it was added.
    std::optional<bool> loadGlyph(char32_t character, FontFreeType& font, FieldBatch& batch);
    void sendFields(FieldBatch& batch);
    void fillFields(const std::vector<PendingField>& places, const std::vector<DistanceFieldJob>& made);

    std::unordered_map<char32_t, FontLetterDefinition> glyphs;
    FontAtlasFrame currentFrame;
    std::vector<FontAtlasFrame> fullFrames;
    int32_t currentFrameIndex = 0;
    int32_t frameWidth;
    int32_t frameHeight;
    GlyphPixelFormat format;
    bool distanceField;
    size_t pendingFields = 0;
    uint64_t generation = 0;  // counts inits: fields of an earlier one are dropped
};

class TTFLabelAtlas {
public:
    TTFLabelAtlas(const std::string& fontPath, float fontSize, const LabelLayoutInfo* layoutInfo);
    bool init();

    FontAtlas* getFontAtlas() const { return atlas.get(); }
    FontFreeType* getTTF() const { return font.get(); }
    float getFontSize() const { return fontSize; }

private:
    std::string fontPath;
    float fontSize;
    const LabelLayoutInfo* layoutInfo;
    std::shared_ptr<FontAtlas> atlas;
    std::shared_ptr<FontFreeType> font;
};

class FontAtlasRegistry {
public:
    static FontAtlasRegistry* getInstance();
    // The shared atlas for the font, integer size and distance-field choice;
    // empty when the font cannot be loaded.
    std::shared_ptr<TTFLabelAtlas> load(const std::string& fontPath, float fontSize, const LabelLayoutInfo* layoutInfo);

private:
    std::unordered_map<std::string, std::weak_ptr<TTFLabelAtlas>> atlases;
};

} // namespace kestrel
