/*
 * Turns a label's string into textured quads and hands them to the renderer. init and setString
 * decode the text to code points and run updateContent, which sets glyph quads into lines, aligns
 * them, and shrinks or clips them to the label's box. fillAssembler later places the stored lines,
 * groups their quads by atlas texture and gives each mesh segment one assembler slot, shadow first
 * and text after it. Positions are y up and relative to the label's anchor point. The settings are
 * read through the pointer given to init, at layout and again at filling, so they must stay alive
 * between the two.
 */
#include "text/LabelLayout.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/TextEncoding.h"
#include "middleware/MeshBuffer.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"
#include "render/scene/Technique.h"
#include "text/FontAtlas.h"
#include "text/LabelLayoutInfo.h"
#include "text/LabelRenderer.h"

namespace kestrel {
namespace {

// The share of its height by which an italic quad's top edge moves right and its bottom edge moves
// left; the whole slant is twice this.
constexpr float ItalicSkew = 0.21255f;
// A label's glyphs go into 1024 x 1024 atlas frames: a larger size has no
// glyph that fits, and past it lie sizes no integer or 26.6 value holds.
constexpr float LargestFontSize = 1024.0f;
// Four floats for position and texture coordinates, then a 4-byte colour; the static_assert below
// ties it to the types that addRect writes.
constexpr uint32_t BytesPerVertex = 20;

Rect scaled(const Rect& rect, float factor) {
    return Rect(rect.origin.x * factor, rect.origin.y * factor, rect.size.width * factor, rect.size.height * factor);
}

// The part of box a that lies in box b; empty when they are apart.
Rect intersection(const Rect& a, const Rect& b) {
    const float left = std::max(a.minX(), b.minX());
    const float bottom = std::max(a.minY(), b.minY());
    const float right = std::min(a.maxX(), b.maxX());
    const float top = std::min(a.maxY(), b.maxY());
    return Rect(left, bottom, std::max(0.0f, right - left), std::max(0.0f, top - bottom));
}

// A box side over a bounds side; a bounds side of 0 sets no limit.
float fitRatio(float box, float bound) {
    return bound > 0.0f ? box / bound : 1.0f;
}

// Cuts a placed line to the clip box. A line or quad wholly outside is only flagged and stays in
// its list, and addGroupQuads skips it; the quads that remain are rewritten in placed coordinates.
void clipLine(TextLine& line, const Rect& clip) {
    const Rect placed(line.minX + line.offsetX, line.minY + line.offsetY, line.width(), line.height());
    if (!placed.overlaps(clip)) {
        line.clipped = true;
        return;
    }
    for (GlyphQuad& quad : line.quads) {
        const Rect moved(quad.rect.origin.x + line.offsetX, quad.rect.origin.y + line.offsetY, quad.rect.size.width,
                         quad.rect.size.height);
        if (!moved.overlaps(clip)) {
            quad.clipped = true;
            continue;
        }
        // With both opposite corners inside, the whole quad is inside and keeps its texture box.
        if (clip.contains(Vec2(moved.minX(), moved.minY())) && clip.contains(Vec2(moved.maxX(), moved.maxY()))) {
            quad.rect = moved;
            continue;
        }
        const Rect cut = intersection(moved, clip);
        Rect& uv = quad.textureRect;
        const float qw = moved.size.width;
        const float qh = moved.size.height;
        // The texture box loses the same share as the quad: one from x 0 to 10 cut at 4 moves its
        // texture origin by 4/10 of the width and keeps 6/10. The origin goes first because it
        // needs the uncut width. A quad of no width would divide by zero.
        if (qw > 0.0f) {
            uv.origin.x += (cut.origin.x - moved.origin.x) / qw * uv.size.width;
            uv.size.width = cut.size.width / qw * uv.size.width;
        }
        if (qh > 0.0f) {
            // Texture y runs down while quad y runs up, so the texture origin moves by what is cut
            // off the top. A quad of height 10 that keeps its lower 7 has its origin moved by 1 -
            // 0.7 - 0 = 0.3 of the texture height.
            const float vh = uv.size.height;
            const float cutVh = cut.size.height / qh * vh;
            uv.origin.y += vh - cutVh - (cut.origin.y - moved.origin.y) / qh * vh;
            uv.size.height = cutVh;
        }
        quad.rect = cut;
    }
    // The offsets are now part of the quads; left in place, addGroupQuads would add them a second
    // time.
    line.offsetX = 0.0f;
    line.offsetY = 0.0f;
}

void setOutlineProperties(renderer::CustomAssembler* assembler, int32_t first, int32_t end, float outlineSize,
                          const Color4B& outlineColor) {
    const renderer::Technique::Parameter size("outlineSize", renderer::Technique::Parameter::FLOAT, &outlineSize, 1);
    const float rgba[4] = {outlineColor.r / 255.0f, outlineColor.g / 255.0f, outlineColor.b / 255.0f,
                           outlineColor.a / 255.0f};
    const renderer::Technique::Parameter color("outlineColor", renderer::Technique::Parameter::COLOR4, rgba, 1);
    for (int32_t i = first; i < end; ++i) {
        renderer::EffectVariant* effect = assembler->getEffectAt(size_t(i));
        if (effect == nullptr) continue;
        // The size is set even when it is 0, so that a variant which had an outline before loses
        // it; the colour matters only with an outline.
        effect->setProperty("outlineSize", size);
        if (outlineSize > 0.0f) effect->setProperty("outlineColor", color);
    }
}

} // namespace

// Wrapping, alignment and the underline all read the extent kept here, so a quad pushed past this
// method would be left out of them.
void TextLine::addQuad(const GlyphQuad& quad) {
    minX = std::min(minX, quad.rect.minX());
    minY = std::min(minY, quad.rect.minY());
    maxX = std::max(maxX, quad.rect.maxX());
    maxY = std::max(maxY, quad.rect.maxY());
    quads.push_back(quad);
}

// Holds a reference on the texture for as long as the item lives; a null texture is allowed.
TextRenderGroupItem::TextRenderGroupItem(renderer::Texture2D* itemTexture)
    : mesh(std::make_unique<middleware::MeshBuffer>(5, 384, 128)), texture(itemTexture) {
    if (texture) texture->addReference();
}

TextRenderGroupItem::~TextRenderGroupItem() {
    if (texture) texture->dropReference();
}

// Appends one quad as four vertices and two triangles. Room for the whole quad is reserved first,
// so a quad is never split between two buffer pairs or written in part.
void TextRenderGroupItem::addRect(const Rect& rect, const Rect& uv, const Color4B& color, bool italic) {
    const middleware::MeshBuffer::Reservation room = mesh->reserve(4, 6);
    if (!room.reserved) return;  // the mesh buffer logged and flagged it
    // A segment is the run of quads in one buffer pair. When the reservation moved on to another
    // pair a new segment must start, because fill gives each slot a single pair.
    if (segments.empty() || room.switched) segments.push_back({mesh->getBufferPos(), 0});
    Segment& segment = segments.back();

    // A quad 20 high shifts by about 4.25 at the top and as much the other way at the bottom, so
    // it leans about its middle.
    const float skew = italic ? rect.size.height * ItalicSkew : 0.0f;
    const float left = rect.minX();
    const float right = rect.maxX();
    const float bottom = rect.minY();
    const float top = rect.maxY();
    // The order is top left, top right, bottom left, bottom right, which the index pattern below
    // relies on. The top takes the smaller texture y.
    const float corners[4][4] = {{left + skew, top, uv.origin.x, uv.origin.y},
                                 {right + skew, top, uv.origin.x + uv.size.width, uv.origin.y},
                                 {left - skew, bottom, uv.origin.x, uv.origin.y + uv.size.height},
                                 {right - skew, bottom, uv.origin.x + uv.size.width, uv.origin.y + uv.size.height}};
    middleware::IOBuffer& vertices = mesh->getVB();
    for (const auto& corner : corners) {
        vertices.appendBytes(corner, sizeof corner);
        vertices.appendBytes(&color, sizeof color);
    }
    middleware::IOBuffer& indices = mesh->getIB();
    // Indices count from the start of the segment, not of the item: the third quad of a segment
    // has base 8 and gets 8, 9, 10, 9, 11, 10.
    const uint16_t base = uint16_t(segment.quadCount * 4);
    for (uint16_t offset : {0, 1, 2, 1, 3, 2}) indices.appendUint16(uint16_t(base + offset));
    ++segment.quadCount;
    ++quadCount;
}

void TextRenderGroupItem::prepare() {
    mesh->uploadVertices();
    mesh->uploadIndices();
}

// The segments name buffer pairs by position, so they must go when the mesh is rewound.
void TextRenderGroupItem::reset() {
    mesh->rewind();
    segments.clear();
    quadCount = 0;
}

static_assert(BytesPerVertex == 4 * sizeof(float) + sizeof(Color4B), "a label vertex is 20 bytes");

TextRenderGroup::TextRenderGroup() : items(8) {
    items.max_load_factor(1.0f);
}

// Quads are gathered by texture, so those of different textures do not keep their order in the
// text.
void TextRenderGroup::addRect(renderer::Texture2D* texture, const Rect& rect, const Rect& textureRect,
                              const Color4B& color, bool italic) {
    std::shared_ptr<TextRenderGroupItem>& item = items[texture];
    if (!item) item = std::make_shared<TextRenderGroupItem>(texture);
    item->addRect(rect, textureRect, color, italic);
}

// Gives each segment of each non-empty item a slot, from index on, and returns the first slot left
// free, where the next group can continue.
int32_t TextRenderGroup::fill(renderer::CustomAssembler* assembler, int32_t index, renderer::EffectVariant* effect) {
    for (auto& entry : items) {
        TextRenderGroupItem& item = *entry.second;
        if (item.getQuadCount() <= 0) continue;
        // Uploads the vertices and indices before the buffers are handed to the assembler.
        item.prepare();
        middleware::MeshBuffer* mesh = item.getMeshBuffer();
        for (const TextRenderGroupItem::Segment& segment : item.getSegments()) {
            const size_t slot = size_t(index);
            assembler->updateIABuffer(slot, mesh->getVertexBufferAt(segment.pair), mesh->getIndexBufferAt(segment.pair));
            assembler->setIARange(slot, 0, segment.quadCount * 6);
            renderer::EffectVariant* variant = assembler->getEffectAt(slot);
            // Each slot needs an effect of its own, since the texture is set on it below; a slot
            // that has none gets a copy of the label's.
            if (variant == nullptr && effect != nullptr) {
                variant = new renderer::EffectVariant();
                variant->dropLater();
                variant->copy(*effect);
                assembler->updateEffect(slot, variant);
            }
            if (variant != nullptr && effect != nullptr) {
                const auto& own = variant->getPasses();
                const auto& label = effect->getPasses();
                // A variant already in the slot is copied anew when the defines of its first pass
                // differ from those of the label's effect. This comes before the texture is set,
                // so the copy cannot replace it.
                if (!own.empty() && !label.empty() && own[0]->getDefinesHash() != label[0]->getDefinesHash()) {
                    variant->copy(*effect);
                }
            }
            if (variant != nullptr) variant->setProperty("texture", item.getTexture());
            ++index;
        }
    }
    return index;
}

// The items are dropped, not just emptied, so the group stops holding textures that the next text
// may not use.
void TextRenderGroup::reset() {
    for (auto& entry : items) entry.second->reset();
    items = decltype(items)(8);
    items.max_load_factor(1.0f);
}

// The owner is kept as a plain pointer and may be null; updateContent then reports no content
// size.
LabelLayout::LabelLayout(LabelRenderer* owner) : renderer(owner) {}

LabelLayout::~LabelLayout() = default;

// Loads the atlas and lays out the text. False means a size that cannot be used or an atlas that
// did not load; initialised is set even then.
bool LabelLayout::init(const std::string& path, const std::string& newText, float size, float sizeRetina,
                       LabelLayoutInfo* info) {
    initialised = true;
    layoutInfo = info;
    // Glyphs are rasterised at the larger size and scaled down in layout: with sizes 20 and 40 and
    // an atlas at 40, scale is 0.5.
    atlasFontSize = std::max(size, sizeRetina);
    // A size that rasterises to nothing would make the scale below divide by zero.
    if (!(atlasFontSize >= 1.0f) || !std::isfinite(atlasFontSize)) {
        writeLog("LabelLayout: font size %g cannot be rasterised, the label is not drawn", double(atlasFontSize));
        return false;
    }
    if (atlasFontSize > LargestFontSize) {
        writeLog("LabelLayout: font size %g is larger than any glyph the atlas holds (%g), the label is not drawn",
                 double(atlasFontSize), double(LargestFontSize));
        return false;
    }
    atlas = FontAtlasRegistry::getInstance()->load(path, atlasFontSize, info);
    if (!atlas) return false;
    scale = atlas->getFontSize() > 0.0f ? size / atlas->getFontSize() : 0.0f;
    mainGroup = std::make_shared<TextRenderGroup>();
    // A negative shadowBlur means no shadow. fillAssembler needs both this group and a blur of at
    // least 0.
    if (info != nullptr && info->shadowBlur >= 0) shadowGroup = std::make_shared<TextRenderGroup>();
    text = newText;
    fontPath = path;
    fontSize = size;
    text32.clear();
    appendUtf8CodePoints(text.data(), text.data() + text.size(), text32);
    lines.clear();
    updateContent();
    return true;
}

// Unchanged text is skipped unless force is set, which lays it out again from the current settings
// without decoding it anew.
void LabelLayout::setString(const std::string& newText, bool force) {
    if (newText == text && !force) return;
    if (newText != text) {
        text = newText;
        text32.clear();
        appendUtf8CodePoints(text.data(), text.data() + text.size(), text32);
    }
    updateContent();
}

// Builds the lines in a local list and stores them only at the end. Without an atlas or settings
// it returns false and the previous lines stay.
bool LabelLayout::updateContent() {
    if (!atlas || layoutInfo == nullptr) return false;
    const LabelLayoutInfo& info = *layoutInfo;
    const float lineHeight = info.lineHeight;
    const float width = std::trunc(info.width);
    // Only these modes break lines at the box width; in the others a line ends at a line feed
    // alone.
    const bool wrapping = info.overflow == 3 || (info.overflow == 1 && info.wrap);

    FontFreeType* font = atlas->getTTF();
    FontAtlas* fontAtlas = atlas->getFontAtlas();
    // When present it has one entry for each code point, line breaks included, so the loop can
    // index it with i.
    std::unique_ptr<std::vector<int32_t>> kernings = font->getKerningForText(text32);
    fontAtlas->prepareLetters(text32, font);

    std::vector<TextLine> newLines;
    // Starts just above 0, so a text without glyphs still has a positive width.
    maxLineWidth = 1.1754944e-38f;
    TextLine line;
    // A line without glyphs is stored too: it adds to the total height and keeps the following
    // lines in their places.
    auto finishLine = [&] {
        if (!line.quads.empty()) maxLineWidth = std::max(maxLineWidth, line.width());
        newLines.push_back(std::move(line));
        line = TextLine();
    };

    float pen = 0.0f;
    float lastPadding = 0.0f;
    for (size_t i = 0; i < text32.size(); ++i) {
        const char32_t character = text32[i];
        // A carriage return only moves the pen back; in CR LF it is the line feed that ends the
        // line.
        if (character == 13) {
            pen = 0.0f;
            continue;
        }
        if (character == 10) {
            finishLine();
            pen = 0.0f;
            continue;
        }
        const std::optional<FontLetterDefinition> glyph = fontAtlas->getGlyph(character, font);
        // A character without a glyph takes no room: neither its kerning nor a letter space moves
        // the pen.
        if (!glyph) {
            lastPadding = 0.0f;
            continue;
        }
        const Rect r = scaled(glyph->glyphRect, scale);
        const float pad = float(glyph->padding) * scale;
        lastPadding = pad;
        if (kernings) pen += float((*kernings)[i]) * scale;
        float x = r.origin.x + pen - pad;
        // Turns the y-down glyph box into a y-up bottom edge. Without padding, a box from -10 with
        // height 12 gives y = -2: two below the baseline and ten above it.
        const float y = pad - (r.origin.y + r.size.height);
        if (wrapping) {
            // The width the line would have with this glyph. A line from 0 to 95 and a glyph at 96
            // that is 12 wide make 108, which breaks at a width of 100. The break falls before the
            // glyph, whether or not it is inside a word.
            const float lineWidth = line.quads.empty()
                                        ? r.size.width
                                        : std::max(x + r.size.width, line.maxX) - std::min(x, line.minX);
            if (lineWidth > width) {
                finishLine();
                pen = 0.0f;
                x = r.origin.x - pad;
            }
        }
        GlyphQuad quad;
        quad.rect = Rect(x, y, r.size.width, r.size.height);
        quad.textureRect = glyph->textureRect;
        quad.textureIndex = glyph->textureIndex;
        line.addQuad(quad);
        pen += glyph->advance * scale + info.spaceX;
    }
    // The last line has no line feed to end it. An empty text therefore still counts as one line
    // in the total height.
    finishLine();

    // Must come before placeLines, because the underline widens and lowers the extents that
    // alignment works with.
    if (info.underline) addUnderline(newLines, lastPadding);

    const float totalHeight = float(newLines.size()) * lineHeight;
    Rect bounds(0, 0, 0, 0);
    placeLines(newLines, totalHeight, width, bounds);
    applyOverflow(newLines, bounds, totalHeight);

    // Only in these modes does the content size follow from the text: both dimensions with 0, the
    // height alone with 3.
    if ((info.overflow == 0 || info.overflow == 3) && renderer != nullptr) {
        renderer->recordContentSize(info.overflow == 0 ? maxLineWidth : width, totalHeight);
    }
    lines = std::move(newLines);
    return true;
}

// Draws the underline with the underscore glyph, split in three so that its ends keep their shape
// while the middle stretches. Without that glyph nothing is added.
void LabelLayout::addUnderline(std::vector<TextLine>& newLines, float lastPadding) {
    const std::optional<FontLetterDefinition> underscore = atlas->getFontAtlas()->getGlyph(U'_', atlas->getTTF());
    if (!underscore) return;
    const Rect u = scaled(underscore->glyphRect, scale);
    const float y = float(underscore->padding) * scale - (u.origin.y + u.size.height);
    const Rect& uv = underscore->textureRect;
    for (TextLine& line : newLines) {
        // A line without glyphs has no extent to underline.
        if (line.quads.empty()) continue;
        // Position and width are read before the pieces are added, since addQuad widens the line.
        const float x = line.minX - lastPadding;
        const float lineWidth = line.width();
        const GlyphQuad pieces[3] = {
            {Rect(x, y, 0.3f * u.size.width, u.size.height),
             Rect(uv.origin.x, uv.origin.y, 0.3f * uv.size.width, uv.size.height), underscore->textureIndex, false},
            {Rect(x + 0.3f * u.size.width, y, lineWidth - 0.6f * u.size.width, u.size.height),
             Rect(uv.origin.x + 0.3f * uv.size.width, uv.origin.y, 0.4f * uv.size.width, uv.size.height),
             underscore->textureIndex, false},
            {Rect(x + lineWidth - 0.3f * u.size.width, y, 0.3f * u.size.width, u.size.height),
             Rect(uv.origin.x + 0.70000005f * uv.size.width, uv.origin.y, 0.3f * uv.size.width, uv.size.height),
             underscore->textureIndex, false}};
        for (const GlyphQuad& each : pieces) line.addQuad(each);
    }
}

// Aligns the lines with each other and collects the box around them in bounds; applyOverflow then
// moves them together. Without any glyph, bounds stays as it was passed in.
void LabelLayout::placeLines(std::vector<TextLine>& newLines, float totalHeight, float width, Rect& bounds) const {
    const LabelLayoutInfo& info = *layoutInfo;
    // Three lines of height 20 with anchorY 0.5 start at (60 - 20) * 0.5 = 20 and go on at 0 and
    // -20, centred on the anchor.
    const float firstY = (totalHeight - info.lineHeight) * (1.0f - info.anchorY);
    bool first = true;
    for (size_t i = 0; i < newLines.size(); ++i) {
        TextLine& line = newLines[i];
        if (line.quads.empty()) continue;
        const float lineWidth = line.width();
        float targetX;
        // targetX is the centre the line should get. The left and right cases line up edges within
        // the widest line, so a shorter line moves by half the difference.
        if (info.halign == 1) {
            targetX = (0.5f - info.anchorX) * width;
        } else if (info.halign == 0) {
            targetX = lineWidth / 2 - maxLineWidth * info.anchorX;
        } else {
            targetX = maxLineWidth * (1.0f - info.anchorX) - lineWidth / 2;
        }
        const float targetY = firstY - float(i) * info.lineHeight;
        // Moves the middle of the line's glyph box, not its baseline, to the target.
        line.offsetX += targetX - (line.minX + line.maxX) / 2;
        line.offsetY += targetY - (line.minY + line.maxY) / 2;
        // The bounds are those of the text alone: an origin kept inside them
        // would pull an off-centre anchored box away from its alignment.
        const Rect lineBox(line.minX + line.offsetX, line.minY + line.offsetY, lineWidth, line.height());
        if (first) bounds = lineBox;
        else bounds.mergeWith(lineBox);
        first = false;
    }
}

// Moves the aligned block into the label's box. Mode 2 also finds the scale that makes the text
// fit, and mode 1 cuts off what sticks out.
void LabelLayout::applyOverflow(std::vector<TextLine>& newLines, const Rect& bounds, float totalHeight) {
    const LabelLayoutInfo& info = *layoutInfo;
    const float width = std::trunc(info.width);
    const float height = std::trunc(info.height);
    const float cx = bounds.midX();
    const float cy = bounds.midY();
    const float hw = bounds.size.width / 2;
    const float hh = bounds.size.height / 2;
    const int overflow = info.overflow;
    if (overflow < 0 || overflow > 3) return;

    float targetX = totalHeight;
    float targetY = totalHeight;
    if (overflow == 2) {
        // The tighter side decides, and the 1 keeps small text from growing: text of 200 x 50 in a
        // box of 100 x 50 gives 0.5.
        const float s = std::min({fitRatio(height, bounds.size.height), fitRatio(width, bounds.size.width), 1.0f});
        shrinkScale = std::max(0.0f, s);
        // An empty box shrinks the text to nothing; there is no centre to move it to.
        if (shrinkScale <= 0.0f) return;
        const float ss = shrinkScale;
        if (info.halign == 0) targetX = hw * ss - width * info.anchorX;
        if (info.halign == 1) targetX = (0.5f - info.anchorX) * width;
        if (info.halign == 2) targetX = (1.0f - info.anchorX) * width - hw * ss;
        if (info.valign == 0) targetY = height * (1.0f - info.anchorY) - hh * ss;
        if (info.valign == 1) targetY = (0.5f - info.anchorY) * height;
        if (info.valign == 2) targetY = hh * ss - height * info.anchorY;
        for (TextLine& line : newLines) {
            // addGroupQuads multiplies the offsets by the shrink scale, so the target is divided
            // by it here: a target of 50 at scale 0.5 is stored as 100.
            line.offsetX += targetX / ss - cx;
            line.offsetY += targetY / ss - cy;
        }
        return;
    }
    const float W = overflow == 0 ? bounds.size.width : width;
    const float H = overflow == 0 ? bounds.size.height : height;
    // With a width of 200, anchorX 0.5 and text 120 wide, the left-aligned centre is 60 - 100 =
    // -40, so the text begins at -100, the left edge of the box.
    if (info.halign == 0) targetX = hw - W * info.anchorX;
    if (info.halign == 1) targetX = (0.5f - info.anchorX) * W;
    if (info.halign == 2) targetX = (1.0f - info.anchorX) * W - hw;
    if (info.valign == 0) targetY = (1.0f - info.anchorY) * H - hh;
    if (info.valign == 1) targetY = (0.5f - info.anchorY) * height;
    if (info.valign == 2) targetY = hh - H * info.anchorY;
    for (TextLine& line : newLines) {
        line.offsetX += targetX - cx;
        line.offsetY += targetY - cy;
    }
    if (overflow == 1) {
        // The label's box as seen from its anchor point. Clipping comes after the offsets are
        // final, because clipLine works them into the quads.
        const Rect clip(-width * info.anchorX, -height * info.anchorY, width, height);
        for (TextLine& line : newLines) clipLine(line, clip);
    }
}

// Sends the visible quads of all lines to one group and fills its slots from firstIndex on.
// Returns the slot after the last one used.
int32_t LabelLayout::addGroupQuads(TextRenderGroup& group, bool shadowPass, renderer::CustomAssembler* assembler,
                                   int32_t firstIndex, renderer::EffectVariant* effect) {
    const LabelLayoutInfo& info = *layoutInfo;
    FontAtlas* fontAtlas = atlas->getFontAtlas();
    const float dx = shadowPass ? info.shadowX : 0.0f;
    const float dy = shadowPass ? info.shadowY : 0.0f;
    const float s = shrinkScale;
    for (TextLine& line : lines) {
        if (line.clipped) continue;
        for (GlyphQuad& quad : line.quads) {
            if (quad.clipped) continue;
            FontAtlasFrame* frame = fontAtlas->getFrame(quad.textureIndex);
            renderer::Texture2D* texture = frame ? frame->getTexture() : nullptr;
            // Scaling comes after the offsets, so the distance of the shadow shrinks along with
            // the text.
            const Rect placed((quad.rect.origin.x + line.offsetX + dx) * s, (quad.rect.origin.y + line.offsetY + dy) * s,
                              quad.rect.size.width * s, quad.rect.size.height * s);
            // The main pass bakes the placement into the stored quads.
            if (!shadowPass) quad.rect = placed;
            group.addRect(texture, placed, quad.textureRect, shadowPass ? info.shadowColor : info.color, info.italic);
        }
    }
    const int32_t end = group.fill(assembler, firstIndex, effect);
    // The outline of the shadow takes the shadow's colour, so the two look like one shape.
    setOutlineProperties(assembler, firstIndex, end, info.outlineSize, shadowPass ? info.shadowColor : info.outlineColor);
    return end;
}

// The assembler and the main group are cleared before the checks, so a label with nothing to draw
// does not keep its old quads there.
void LabelLayout::fillAssembler(renderer::CustomAssembler* assembler, renderer::EffectVariant* effect) {
    if (assembler == nullptr) return;
    assembler->reset();
    if (!mainGroup) return;
    mainGroup->reset();
    if (lines.empty() || !atlas || layoutInfo == nullptr) return;
    if (shadowGroup) shadowGroup->reset();
    assembler->setUseModel(true);
    int32_t count = 0;
    // The shadow pass must run first: the main pass overwrites the stored quads with their final
    // positions, and the shadow would then be offset and scaled twice. It also gives the shadow
    // the lower slots, and count tells the text where to go on.
    if (shadowGroup && layoutInfo->shadowBlur >= 0) count = addGroupQuads(*shadowGroup, true, assembler, 0, effect);
    addGroupQuads(*mainGroup, false, assembler, count, effect);
}

} // namespace kestrel
