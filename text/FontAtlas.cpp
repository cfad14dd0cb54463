/*
 * Packs rendered glyphs into texture frames and shares the atlases among labels. FontAtlasRegistry
 * hands out a TTFLabelAtlas, whose FontAtlas takes a missing glyph from the font, places it in the
 * current frame and keeps its texture coordinates by character. For outlined and bold labels the
 * glyph becomes a distance field, made at once or, past a share per call, on a worker while its
 * reserved place stays blank until fillFields. Frames collect changes in a memory buffer, and
 * getTexture uploads them. FontAtlas::init has to run before glyphs are added, since it sizes the
 * current frame.
 */
#include "text/FontAtlas.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Scheduler.h"
#include "files/FileUtils.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/Texture2D.h"
#include "text/DistanceMap.h"
#include "text/LabelLayoutInfo.h"

namespace kestrel {

FontAtlasFrame::~FontAtlasFrame() { releaseTexture(); }

// The assignment first releases the texture this frame holds, so that member has to start out
// null.
FontAtlasFrame::FontAtlasFrame(FontAtlasFrame&& other) noexcept { *this = std::move(other); }

FontAtlasFrame& FontAtlasFrame::operator=(FontAtlasFrame&& other) noexcept {
    // A self-move would otherwise release the very texture it is about to keep.
    if (this == &other) return *this;
    releaseTexture();
    buffer = std::move(other.buffer);
    dirty = other.dirty;
    dirtyRect = other.dirtyRect;
    width = other.width;
    height = other.height;
    rowTop = other.rowTop;
    nextX = other.nextX;
    rowHeight = other.rowHeight;
    format = other.format;
    texture = other.texture;
    // The reference moves along with the pointer; left in both frames, it would be dropped twice.
    other.texture = nullptr;
    other.buffer.clear();
    return *this;
}

void FontAtlasFrame::releaseTexture() {
    if (texture != nullptr) texture->dropReference();
    texture = nullptr;
}

void FontAtlasFrame::init(GlyphPixelFormat pixelFormat, int32_t frameWidth, int32_t frameHeight) {
    releaseTexture();
    rowHeight = 0;
    format = pixelFormat;
    width = frameWidth;
    height = frameHeight;
    rowTop = 2;
    nextX = 2;
    // The zeros keep the gaps between glyphs empty and make a place reserved without pixels show
    // as blank.
    buffer.assign(size_t(width) * size_t(height) * size_t(bytesPerGlyphPixel(format)), 0);
    dirty = 0;
    dirtyRect = Rect();
    getTexture();
}

// Glyphs fill a row from left to right, and rows follow downwards; earlier rows are not tried
// again. This does more than ask: a glyph that does not fit beside the last one moves the position
// to a new row, so a true result has to be followed by placing it. In a 1024 wide frame with nextX
// 1000, rowTop 2 and rowHeight 40, a width of 30 needs 32 of the 24 pixels left, and the new row
// starts at 44.
bool FontAtlasFrame::hasSpace(int32_t w, int32_t h) {
    if (w + 2 <= width - nextX && h + 2 <= height - rowTop) return true;
    if (w + 2 > width) return false;
    // A new row would start at rowTop + rowHeight + 2, so this refuses a glyph that would reach
    // below the frame. The position is still unchanged then.
    if (h + 2 > height - rowHeight - rowTop) return false;
    nextX = 2;
    rowTop += rowHeight + 2;
    rowHeight = 0;
    return true;
}

// Null pixels only reserve the place, for fillGlyph to write later. `placed` is set only when the
// result is Placed.
FontAtlasFrame::AddResult FontAtlasFrame::addGlyph(int32_t w, int32_t h, const uint8_t* pixels, Rect& placed) {
    if (w < 0 || h < 0 || !hasSpace(w, h)) return AddResult::Full;
    const size_t pixelBytes = size_t(bytesPerGlyphPixel(format));
    const size_t rowBytes = size_t(w) * pixelBytes;
    const size_t stride = size_t(width) * pixelBytes;
    if (pixels != nullptr && rowBytes > 0) {
        for (int32_t row = 0; row < h; ++row) {
            std::memcpy(buffer.data() + size_t(rowTop + row) * stride + size_t(nextX) * pixelBytes,
                        pixels + size_t(row) * rowBytes, rowBytes);
        }
    }
    const Rect glyphArea{float(nextX), float(rowTop), float(w), float(h)};
    // Changes since the last upload merge into one rectangle, which may also span untouched pixels
    // between them.
    if (dirty != 0) {
        dirtyRect.mergeWith(glyphArea);
    } else {
        dirtyRect = glyphArea;
        dirty = 1;
    }
    // The row grows to its tallest glyph, so that the next row starts below all of them.
    rowHeight = std::max(rowHeight, h);
    placed = glyphArea;
    nextX += w + 2;
    return AddResult::Placed;
}

// Writes into a place that addGlyph gave out earlier. Only the place is checked against the frame;
// the caller has to make sure that the pixels fill it, as fillFields does.
void FontAtlasFrame::fillGlyph(const Rect& placed, const uint8_t* pixels) {
    const auto x = int32_t(placed.origin.x), y = int32_t(placed.origin.y);
    const auto w = int32_t(placed.size.width), h = int32_t(placed.size.height);
    if (pixels == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) return;
    const size_t pixelBytes = size_t(bytesPerGlyphPixel(format));
    const size_t rowBytes = size_t(w) * pixelBytes;
    for (int32_t row = 0; row < h; ++row) {
        std::memcpy(buffer.data() + (size_t(y + row) * size_t(width) + size_t(x)) * pixelBytes,
                    pixels + size_t(row) * rowBytes, rowBytes);
    }
    if (dirty != 0) {
        dirtyRect.mergeWith(placed);
    } else {
        dirtyRect = placed;
        dirty = 1;
    }
}

renderer::Texture2D* FontAtlasFrame::getTexture() {
    const size_t pixelBytes = size_t(bytesPerGlyphPixel(format));
    if (texture == nullptr) {
        // Frames are made before any GL context in tools and tests; the texture
        // then comes with the first getTexture after the device exists.
        renderer::DeviceGraphics* device = renderer::DeviceGraphics::existingInstance();
        if (device == nullptr) return nullptr;
        renderer::Texture::Options options;
        options.width = uint32_t(width);
        options.height = uint32_t(height);
        options.glFormat = GL_ALPHA;
        options.glInternalFormat = GL_ALPHA;
        options.glType = GL_UNSIGNED_BYTE;
        options.bpp = uint8_t(pixelBytes * 8);
        // The whole buffer goes into the new texture, including glyphs added before there was a
        // device, which is why dirty can be cleared afterwards.
        options.images.push_back({buffer.data(), buffer.size()});
        auto* made = new renderer::Texture2D();
        if (!made->init(device, options)) {
            made->dropReference();
            return nullptr;
        }
        texture = made;
        dirty = 0;
        return texture;
    }
    if (dirty != 0) {
        // Whole rows are uploaded, not just the changed columns, because full rows lie together in
        // the buffer and need one pointer and one length. In a frame 1024 wide with one byte per
        // pixel, 30 rows from row 44 start at byte 45056 and take 30720 bytes.
        const auto y = uint32_t(dirtyRect.origin.y);
        const auto rows = uint32_t(dirtyRect.size.height);
        renderer::Texture::SubImageOption option;
        option.x = 0;
        option.y = y;
        option.width = uint32_t(width);
        option.height = rows;
        option.level = 0;
        option.data = buffer.data() + size_t(y) * size_t(width) * pixelBytes;
        option.length = uint32_t(pixelBytes * size_t(width) * rows);
        texture->updateSubImage(option);
    }
    dirty = 0;
    return texture;
}

FontAtlas::FontAtlas(GlyphPixelFormat format, int32_t width, int32_t height, bool distanceField)
    : frameWidth(width), frameHeight(height), format(format), distanceField(distanceField) {}

// What one getGlyph or prepareLetters call gathers: the field pixels already made on the calling
// thread, and the jobs left for the workers. places[i] belongs to jobs[i], so both have to grow
// together.
struct FontAtlas::FieldBatch {
    uint64_t pixelsMadeNow = 0;
    std::vector<DistanceFieldJob> jobs;
    std::vector<PendingField> places;
};

void FontAtlas::init() {
    // Fields still under way carry the old number, and fillFields skips them; the count of pending
    // ones can therefore restart at 0.
    ++generation;
    pendingFields = 0;
    currentFrame.init(format, frameWidth, frameHeight);
    glyphs.clear();
    glyphs.rehash(8);
}

std::optional<FontLetterDefinition> FontAtlas::getGlyph(char32_t character, FontFreeType* font) {
    auto found = glyphs.find(character);
    if (found != glyphs.end()) return found->second;
    if (font == nullptr) return std::nullopt;
    FieldBatch batch;
    const std::optional<bool> added = loadGlyph(character, *font, batch);
    sendFields(batch);
    if (!added.value_or(false)) return std::nullopt;
    // Finds the entry just added; the null font keeps this from loading again. The glyph's pixels
    // may still be on their way.
    return getGlyph(character, nullptr);
}

// The whole text shares one batch, so the limit on fields made at once counts across its letters.
// A repeated letter is found in glyphs the second time. The result is false only when a glyph
// could not be placed; a character the font gives nothing for does not count.
bool FontAtlas::prepareLetters(const std::u32string& text, FontFreeType* font) {
    bool allAdded = true;
    FieldBatch batch;
    for (char32_t character : text) {
        if (glyphs.count(character) != 0 || font == nullptr) continue;
        const std::optional<bool> added = loadGlyph(character, *font, batch);
        if (added) allAdded = *added && allAdded;
    }
    sendFields(batch);
    return allAdded;
}

// No value means the font gave no glyph, false that it could not be placed, and true that it has a
// place, even if its field is still to be made.
std::optional<bool> FontAtlas::loadGlyph(char32_t character, FontFreeType& font, FieldBatch& batch) {
    std::shared_ptr<GlyphBitmap> glyph = distanceField ? font.renderCoverage(character, true)
                                                       : font.renderGlyph(character, false);
    if (glyph == nullptr) return std::nullopt;
    if (distanceField && glyph->format == GlyphPixelFormat::Gray) {
        GlyphBitmap field = distanceFieldShape(*glyph);
        // Fields sent to a worker do not use up the share. With 1000 pixels left, a field of 40 x
        // 40 is put off, while a 30 x 30 one after it is still made here.
        const uint64_t pixels = uint64_t(field.width) * uint64_t(field.height);
        // Past the call's share the field is made on a worker, when the
        // engine runs to bring it back; its place is taken now.
        if (batch.pixelsMadeNow + pixels > fieldPixelsMadeAtOnce && engineScheduler() != nullptr &&
            !weak_from_this().expired()) {
            const std::optional<Rect> placed = placeGlyph(character, field, nullptr);
            if (!placed) return false;
            batch.jobs.push_back(DistanceFieldJob{glyph, field.padding, {}});
            // The frame index is read after placeGlyph, which may have opened a new frame.
            batch.places.push_back(PendingField{generation, currentFrameIndex, *placed});
            return true;
        }
        batch.pixelsMadeNow += pixels;
        makeDistanceField(*glyph);
    }
    return addGlyph(character, *glyph);
}

void FontAtlas::sendFields(FieldBatch& batch) {
    if (batch.jobs.empty()) return;
    pendingFields += batch.jobs.size();
    // A batch under way does not keep the atlas alive; if the atlas is gone when the fields come
    // back, they are dropped.
    std::weak_ptr<FontAtlas> self = weak_from_this();
    const std::vector<PendingField> places = batch.places;
    const bool later = makeDistanceFieldsLater(batch.jobs, [self, places](std::vector<DistanceFieldJob>& made) {
        if (std::shared_ptr<FontAtlas> atlas = self.lock()) atlas->fillFields(places, made);
    });
    if (later) return;
    // Nothing can bring them back later (the workers have ended): made now.
    for (DistanceFieldJob& job : batch.jobs) {
        job.field = makeDistanceMap(job.coverage->pixels.data(), job.coverage->width, job.coverage->height, job.padding);
    }
    fillFields(places, batch.jobs);
}

void FontAtlas::fillFields(const std::vector<PendingField>& places, const std::vector<DistanceFieldJob>& made) {
    std::vector<int32_t> touched;
    for (size_t i = 0; i < places.size() && i < made.size(); ++i) {
        const PendingField& place = places[i];
        // Not counted down, because init has already set the count to 0.
        if (place.generation != generation) continue;
        // Counted down before the checks below, since a field that failed will not come a second
        // time.
        pendingFields -= std::min<size_t>(pendingFields, 1);
        FontAtlasFrame* frame = getFrame(place.textureIndex);
        // A field that could not be made comes back empty, fails this comparison and leaves its
        // place blank.
        const size_t expected = size_t(place.placed.size.width) * size_t(place.placed.size.height);
        if (frame == nullptr || made[i].field.size() != expected) continue;
        frame->fillGlyph(place.placed, made[i].field.data());
        // Each frame is listed once, so its new fields go up in a single upload.
        if (std::find(touched.begin(), touched.end(), place.textureIndex) == touched.end()) {
            touched.push_back(place.textureIndex);
        }
    }
    // Uploaded now: the labels drawing these glyphs show them from this frame on.
    for (const int32_t index : touched) getFrame(index)->getTexture();
}

// The limits follow from hasSpace on an empty frame. For 1024 x 1024 they are 1022 x 1020: a glyph
// 1022 wide does not fit beside the left margin's gap, so a row opens at 4, and 4 + 1020 just
// reaches the bottom.
GlyphSizeLimit FontAtlas::largestGlyph() const {
    const int64_t width = std::max(0, frameWidth - 2), height = std::max(0, frameHeight - 4);
    return {width, height, width * height};
}

// An index stays with its frame when the frame moves to fullFrames, but a pointer to the current
// frame then means its successor. Keep the index, not the pointer.
FontAtlasFrame* FontAtlas::getFrame(int32_t textureIndex) {
    if (textureIndex == currentFrameIndex) return &currentFrame;
    if (textureIndex < 0 || size_t(textureIndex) >= fullFrames.size()) return nullptr;
    return &fullFrames[size_t(textureIndex)];
}

bool FontAtlas::addGlyph(char32_t character, const GlyphBitmap& bitmap) {
    if (glyphs.count(character) != 0) return true;
    // Only one-byte glyphs fit the frames; other formats would be read short.
    if (bytesPerGlyphPixel(bitmap.format) != bytesPerGlyphPixel(format) ||
        bitmap.pixels.size() < size_t(bitmap.width) * size_t(bitmap.height) * size_t(bytesPerGlyphPixel(format))) {
        return false;
    }
    return placeGlyph(character, bitmap, bitmap.pixels.data()).has_value();
}

std::optional<Rect> FontAtlas::placeGlyph(char32_t character, const GlyphBitmap& bitmap, const uint8_t* pixels) {
    Rect placed;
    if (currentFrame.addGlyph(bitmap.width, bitmap.height, pixels, placed) == FontAtlasFrame::AddResult::Full) {
        // A glyph that cannot fit even an empty frame never opens one.
        const GlyphSizeLimit largest = largestGlyph();
        if (bitmap.width > largest.width || bitmap.height > largest.height) return std::nullopt;
        // The frame has to land in fullFrames under the index its letters already hold, so the
        // push and the step of currentFrameIndex belong together.
        fullFrames.push_back(std::move(currentFrame));
        ++currentFrameIndex;
        // The move took the buffer and the texture away, so the frame has to be set up again
        // before it can take a glyph.
        currentFrame.init(format, frameWidth, frameHeight);
        if (currentFrame.addGlyph(bitmap.width, bitmap.height, pixels, placed) == FontAtlasFrame::AddResult::Full) {
            return std::nullopt;
        }
    }
    FontLetterDefinition letter;
    const float fw = float(frameWidth), fh = float(frameHeight);
    // The rectangle reaches half a pixel beyond the glyph on each side, into the empty gap and
    // short of the neighbour. A glyph 30 wide at x = 2 spans 1.5 to 32.5, divided by the frame's
    // width.
    letter.textureRect = Rect((placed.origin.x - 0.5f) / fw, (placed.origin.y - 0.5f) / fh,
                              (placed.size.width + 1.0f) / fw, (placed.size.height + 1.0f) / fh);
    letter.glyphRect = bitmap.rect;
    letter.textureIndex = currentFrameIndex;
    letter.advance = float(bitmap.advance);
    letter.padding = bitmap.padding;
    // emplace leaves an existing entry alone, so callers look the character up before taking a
    // place for it.
    glyphs.emplace(character, letter);
    return placed;
}

TTFLabelAtlas::TTFLabelAtlas(const std::string& fontPath, float fontSize, const LabelLayoutInfo* layoutInfo)
    : fontPath(fontPath), fontSize(fontSize), layoutInfo(layoutInfo) {}

bool TTFLabelAtlas::init() {
    font = std::make_shared<FontFreeType>(fontPath, fontSize);
    if (!font->loadFont()) return false;
    const bool distanceField = layoutInfo != nullptr && (layoutInfo->outlineSize > 0 || layoutInfo->bold);
    // The atlas has to be owned by a shared_ptr: loadGlyph sends fields to the workers only if
    // weak_from_this can find an owner.
    atlas = std::make_shared<FontAtlas>(GlyphPixelFormat::Gray, 1024, 1024, distanceField);
    atlas->init();
    // A glyph no frame can hold is refused before it is rendered.
    font->setGlyphSizeLimit(atlas->largestGlyph());
    return true;
}

FontAtlasRegistry* FontAtlasRegistry::getInstance() {
    // Never deleted, so no destructor runs at exit while labels may still hold atlases.
    static FontAtlasRegistry* instance = new FontAtlasRegistry();
    return instance;
}

std::shared_ptr<TTFLabelAtlas> FontAtlasRegistry::load(const std::string& fontPath, float fontSize,
                                                      const LabelLayoutInfo* layoutInfo) {
    // Has to match the condition in TTFLabelAtlas::init, or a key would lead to an atlas of the
    // other kind. Outlined and bold labels both give sdf:1 and share one atlas.
    const bool distanceField = layoutInfo != nullptr && (layoutInfo->outlineSize > 0 || layoutInfo->bold);
    char key[511];
    std::snprintf(key, sizeof key, "s:%d/sdf:%d/p:%s", int(fontSize), distanceField ? 1 : 0,
                  FileUtils::getInstance()->fullPathForFilename(fontPath).c_str());
    // The registry holds weak references, so an atlas goes away with its last user. An entry that
    // is new or has expired locks to null and is made again; after a failed init it stays that
    // way, and the next call tries once more.
    std::weak_ptr<TTFLabelAtlas>& entry = atlases[key];
    if (std::shared_ptr<TTFLabelAtlas> existing = entry.lock()) return existing;
    auto made = std::make_shared<TTFLabelAtlas>(fontPath, fontSize, layoutInfo);
    if (!made->init()) return nullptr;
    entry = made;
    return made;
}

} // namespace kestrel
