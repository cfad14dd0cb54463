#pragma once
// One label's text turned into glyph quads: lines broken at line feeds and
// wrapped at the box width, aligned in the box by the overflow mode (none,
// clamp with clipping, shrink, resize height), with an optional underline;
// then written, grouped by atlas texture, into mesh buffers that the label's
// custom assembler draws with one copy of the label's effect per texture.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Color.h"
#include "core/math/Rect.h"

namespace kestrel {
namespace middleware {
class MeshBuffer;
}
namespace renderer {
class CustomAssembler;
class EffectVariant;
class Texture2D;
} // namespace renderer

class LabelRenderer;
class TTFLabelAtlas;
struct LabelLayoutInfo;

struct GlyphQuad {
    Rect rect;         // x, y bottom-left, y up
    Rect textureRect;  // u, v, width, height; v down
    int32_t textureIndex = 0;
    bool clipped = false;
};

struct TextLine {
    float minX = 3.4028235e38f;
    float minY = 3.4028235e38f;
    float maxX = 1.1754944e-38f;
    float maxY = 1.1754944e-38f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    std::vector<GlyphQuad> quads;
    bool clipped = false;

    float width() const { return quads.empty() ? 0.0f : maxX - minX; }
    float height() const { return quads.empty() ? 0.0f : maxY - minY; }
    void addQuad(const GlyphQuad& quad);
};

// The quads of one atlas texture. Vertices are x, y, u, v and a 4-byte
// colour (20 bytes); indices are 16-bit. A run of quads that would take a
// mesh buffer pair past 65535 vertices continues in the next pair, so the
// item draws as one segment per pair and indices never wrap.
class TextRenderGroupItem {
public:
    explicit TextRenderGroupItem(renderer::Texture2D* texture);
    virtual ~TextRenderGroupItem();
    TextRenderGroupItem(const TextRenderGroupItem&) = delete;
    TextRenderGroupItem& operator=(const TextRenderGroupItem&) = delete;

    struct Segment {
        uint32_t pair = 0;
        int32_t quadCount = 0;
    };

    void addRect(const Rect& rect, const Rect& textureRect, const Color4B& color, bool italic);
    // Uploads what the current pair received (earlier pairs were uploaded when writing left them).
    void prepare();
    void reset();

    renderer::Texture2D* getTexture() const { return texture; }
    int32_t getQuadCount() const { return quadCount; }
    const std::vector<Segment>& getSegments() const { return segments; }
    middleware::MeshBuffer* getMeshBuffer() const { return mesh.get(); }

private:
    std::unique_ptr<middleware::MeshBuffer> mesh;
    renderer::Texture2D* texture;  // retained
    std::vector<Segment> segments;
    int32_t quadCount = 0;
};

class TextRenderGroup {
public:
    TextRenderGroup();
    void addRect(renderer::Texture2D* texture, const Rect& rect, const Rect& textureRect, const Color4B& color,
                 bool italic);
    // One draw input per segment of every item with quads, from index on;
    // returns the next free index.
    int32_t fill(renderer::CustomAssembler* assembler, int32_t index, renderer::EffectVariant* effect);
    void reset();
    size_t itemCount() const { return items.size(); }

private:
    std::unordered_map<renderer::Texture2D*, std::shared_ptr<TextRenderGroupItem>> items;
};

class LabelLayout {
public:
    explicit LabelLayout(LabelRenderer* renderer);
    virtual ~LabelLayout();
    LabelLayout(const LabelLayout&) = delete;
    LabelLayout& operator=(const LabelLayout&) = delete;

    bool init(const std::string& fontPath, const std::string& text, float fontSize, float fontSizeRetina,
              LabelLayoutInfo* layoutInfo);
    void setString(const std::string& text, bool force);
    bool updateContent();
    void fillAssembler(renderer::CustomAssembler* assembler, renderer::EffectVariant* effect);

    bool isInitialised() const { return initialised; }
    const std::vector<TextLine>& getLines() const { return lines; }
    float getScale() const { return scale; }
    float getShrinkScale() const { return shrinkScale; }
    float getMaxLineWidth() const { return maxLineWidth; }
    const std::shared_ptr<TTFLabelAtlas>& getAtlas() const { return atlas; }
    TextRenderGroup* getMainGroup() const { return mainGroup.get(); }
    TextRenderGroup* getShadowGroup() const { return shadowGroup.get(); }

private:
    void placeLines(std::vector<TextLine>& newLines, float totalHeight, float maxWidth, Rect& bounds) const;
    void applyOverflow(std::vector<TextLine>& newLines, const Rect& bounds, float totalHeight);
    void addUnderline(std::vector<TextLine>& newLines, float lastPadding);
    int32_t addGroupQuads(TextRenderGroup& group, bool shadowPass, renderer::CustomAssembler* assembler,
                          int32_t firstIndex, renderer::EffectVariant* effect);

    std::string text;
    std::u32string text32;
    std::string fontPath;
    float fontSize = 0.0f;
    float atlasFontSize = 0.0f;
    float scale = 1.0f;
    float shrinkScale = 1.0f;
    float maxLineWidth = 1.1754944e-38f;
    LabelLayoutInfo* layoutInfo = nullptr;
    std::shared_ptr<TTFLabelAtlas> atlas;
    bool initialised = false;
    std::vector<TextLine> lines;
    std::shared_ptr<TextRenderGroup> mainGroup;
    std::shared_ptr<TextRenderGroup> shadowGroup;
    LabelRenderer* renderer;
};

} // namespace kestrel
