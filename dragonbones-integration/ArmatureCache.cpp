/*
 * Bakes skeletal animations into stored frames of vertices, indices, colours and bone matrices.
 * prepareAnimationData must create a record first; updateToFrame then steps the one shared
 * armature and has renderAnimationFrame record each pose. That walks the slots through
 * traverseArmature, while openSegment starts a new segment when texture or blend mode changes. The
 * segment counters and the frame pointer are members that have meaning only during one such
 * recording. The manager keeps a reference to each cache under its armature key.
 */
#include "dragonbones-integration/ArmatureCache.h"

#include "core/Log.h"
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/CCSlot.h"
#include "dragonbones-integration/SlotDrawing.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "middleware/MiddlewareTexture.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/Texture2D.h"

#include <atomic>

namespace dragonBones {

using kestrel::Mat4;
using kestrel::renderer::assignRetained;
using kestrel::renderer::releaseRetained;

namespace {

// One limit for all caches, though each cache compares it with its own size alone.
std::atomic<std::size_t> memoryLimit{ArmatureCache::DefaultMemoryLimit};
ArmatureCacheMgr* cacheManager = nullptr;

bool sameColor(const kestrel::Color4F& a, const kestrel::Color4F& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The growing-list rule: the entry at index, a new one at the end, or null past it.
template <class T, class Make>
T* growingAt(std::vector<T>& list, std::size_t index, Make make) {
    // The pointer lasts only until the list next grows, as a vector may move its elements.
    // Segments are held by unique_ptr, so the records themselves stay put.
    if (index < list.size()) return &list[index];
    if (index > list.size()) return nullptr;
    list.push_back(make());
    return &list.back();
}

} // namespace

// Gives back the texture reference that setTexture took.
ArmatureCache::SegmentRecord::~SegmentRecord() { releaseRetained(texture); }

void ArmatureCache::SegmentRecord::setTexture(kestrel::middleware::Texture2D* value) {
    assignRetained(texture, value);
}

ArmatureCache::ColorRecord* ArmatureCache::FrameData::colorAt(std::size_t index) {
    return growingAt(colors, index, [] { return ColorRecord(); });
}

ArmatureCache::SegmentRecord* ArmatureCache::FrameData::segmentAt(std::size_t index) {
    std::unique_ptr<SegmentRecord>* entry =
        growingAt(segments, index, [] { return std::make_unique<SegmentRecord>(); });
    return entry ? entry->get() : nullptr;
}

std::size_t ArmatureCache::FrameData::byteSize() const {
    // An estimate: it counts reserved capacity for bones, colours and buffers, not just the part
    // in use.
    return sizeof(FrameData) + bones.capacity() * sizeof(Mat4) + colors.capacity() * sizeof(ColorRecord) +
           segments.size() * sizeof(SegmentRecord) + indexBuffer.getCapacity() + vertexBuffer.getCapacity();
}

// An index of -1 asks for the whole animation and is tested separately, because converting it and
// adding 1 would wrap to 0. Index 4 with four stored frames is true, since five are needed. The
// time cap ends animations that do not complete.
bool ArmatureCache::AnimationData::needsFrames(int32_t frameIndex) const {
    return !complete && totalTime <= MaxCacheTime &&
           (frameIndex == -1 || frames.size() < std::size_t(frameIndex) + 1);
}

// Clearing complete allows rebuilding, and the empty frame list makes updateToFrame play the
// animation from its start again.
void ArmatureCache::AnimationData::reset() {
    frames.clear();
    totalTime = 0;
    byteSize = 0;
    complete = false;
}

ArmatureCache::ArmatureCache(const std::string& armatureName, const std::string& armatureKey,
                             const std::string& atlasUUID) {
    armatureDisplay = CCFactory::getFactory()->buildArmatureDisplay(armatureName, armatureKey, "", atlasUUID);
    if (armatureDisplay) armatureDisplay->addReference();
}

ArmatureCache::~ArmatureCache() {
    animations.clear();
    if (armatureDisplay) {
        // Dispose while this cache's reference still keeps the display alive, and release it only
        // afterwards.
        armatureDisplay->dispose();
        releaseRetained(armatureDisplay);
    }
}

// Creates an empty record and computes no frames. Returns null without an armature or when the
// animation is unknown. The record is owned through a pointer, so the result stays valid as the
// map grows.
ArmatureCache::AnimationData* ArmatureCache::prepareAnimationData(const std::string& name) {
    if (!armatureDisplay || !armatureDisplay->getArmature()) return nullptr;
    if (AnimationData* found = findAnimationData(name)) return found;
    Animation* animation = armatureDisplay->getAnimation();
    if (!animation || animation->getAnimations().count(name) == 0) return nullptr;
    auto record = std::make_unique<AnimationData>(name);
    AnimationData* result = record.get();
    animations.emplace(name, std::move(record));
    return result;
}

ArmatureCache::AnimationData* ArmatureCache::findAnimationData(const std::string& name) const {
    auto found = animations.find(name);
    return found != animations.end() ? found->second.get() : nullptr;
}

void ArmatureCache::updateToFrame(const std::string& name, int32_t frameIndex) {
    AnimationData* record = findAnimationData(name);
    if (!record || !record->needsFrames(frameIndex)) return;
    if (currentAnimationName != name) {
        // All animations share one armature: finish the previous one so
        // every record is computed from its own start.
        updateToFrame(currentAnimationName, -1);
        // The nested call above used the current name, so it skipped this branch and went no
        // deeper.
        currentAnimationName = name;
    }
    Armature* armature = armatureDisplay->getArmature();
    if (!armature) return;
    Animation* animation = armature->getAnimation();
    // Only an empty record starts playback; a partly filled one continues from the armature's
    // present pose. Playing once lets the animation reach completion.
    if (record->frames.empty()) animation->play(name, 1);

    const std::size_t limit = memoryLimit.load();
    do {
        // The armature advances before it is recorded, so frame 0 already includes one step.
        armature->advanceTime(FrameTime);
        renderAnimationFrame(*record);
        record->totalTime += FrameTime;
        if (animation->isCompleted()) record->complete = true;
        // Zero means no limit. The size covers all animations of this cache, and the frame that
        // crosses the limit is kept. Marking the record complete stops further frames until a
        // reset.
        if (limit != 0 && getByteSize() > limit && !record->complete) {
            kestrel::writeLog("DragonBones cache of animation \"%s\" reached its memory limit of %zu bytes at frame %zu",
                              name.c_str(), limit, record->frames.size());
            record->complete = true;
        }
    } while (record->needsFrames(frameIndex));
}

// The records stay in the map, so pointers to them remain valid, but their frames are destroyed.
void ArmatureCache::resetAllAnimations() {
    for (auto& entry : animations) entry.second->reset();
}

void ArmatureCache::resetAnimation(const std::string& name) {
    if (AnimationData* record = findAnimationData(name)) record->reset();
}

std::size_t ArmatureCache::getByteSize() const {
    std::size_t total = 0;
    for (const auto& entry : animations) total += entry.second->byteSize;
    return total;
}

void ArmatureCache::setMemoryLimit(std::size_t bytes) { memoryLimit.store(bytes); }

std::size_t ArmatureCache::getMemoryLimit() { return memoryLimit.load(); }

void ArmatureCache::renderAnimationFrame(AnimationData& animation) {
    animation.frames.push_back(std::make_unique<FrameData>());
    frame = animation.frames.back().get();
    // The value -1 stands for nothing drawn yet, so that the first slot opens a segment.
    previousBlendMode = -1;
    previousTextureId = -1;
    currentTextureId = -1;
    segmentStart = -1;
    segmentIndexCount = 0;
    segmentFloatCount = 0;
    segmentCount = 0;
    traverseArmature(armatureDisplay->getArmature(), 1.0f);
    // A segment's counts are normally written when the next one opens; the last has no successor
    // and is closed here.
    if (segmentStart != -1 && !frame->segments.empty()) {
        frame->segments.back()->indexCount = segmentIndexCount;
        frame->segments.back()->vertexFloatCount = segmentFloatCount;
    }
    if (!frame->colors.empty()) frame->colors.back().vertexFloatOffset = frame->vertexBuffer.getWriteCursor() / 4;
    // Measured once the buffers are filled, since they grow during the traversal.
    animation.byteSize += frame->byteSize();
    frame = nullptr;
}

void ArmatureCache::traverseArmature(Armature* armature, float parentOpacity) {
    // Slot colours come from bytes and are not negative, so the first drawn slot always differs
    // and adds a colour record.
    kestrel::Color4F previousColor(-1, -1, -1, -1);
    for (Bone* bone : armature->getBones()) frame->bones.push_back(boneMatrixOf(*bone));

    kestrel::middleware::IOBuffer& vb = frame->vertexBuffer;
    kestrel::middleware::IOBuffer& ib = frame->indexBuffer;
    // Opacity multiplies down through nested armatures: alpha 128 under a parent opacity of 0.5
    // gives about 0.251. The child's bones and slots go into the same frame.
    auto visitChild = [&](Armature* child, uint8_t alpha) { traverseArmature(child, alpha * parentOpacity / 255.0f); };
    forEachDrawnSlot(armature->getSlots(), visitChild, [&](const DrawnSlot& drawn) {
        CCSlot* slot = drawn.slot;
        currentTextureId = drawn.textureId;
        const int32_t indexCount = drawn.indexCount;
        const uint32_t vertexBytes = uint32_t(drawn.vertexCount) * BytesPerVertex;
        vb.reserveSpace(vertexBytes, true);
        const int32_t blendMode = int32_t(slot->getBlendMode());
        // Neighbouring slots share a segment while both values match. With equal blend modes,
        // textures 7, 7, 9 give two segments.
        if (previousTextureId != currentTextureId || previousBlendMode != blendMode) openSegment(slot);

        const kestrel::Color4B& c = slot->getColor();
        // Red, green and blue keep their 0 to 255 range, and only alpha takes the inherited
        // opacity: 200 at 0.5 becomes 100.
        const kestrel::Color4F color(c.r, c.g, c.b, c.a * parentOpacity);
        if (!sameColor(color, previousColor)) {
            previousColor = color;
            // The offset marks where a colour ends, in floats, so the previous record is closed
            // before this slot's vertices are appended.
            if (!frame->colors.empty()) frame->colors.back().vertexFloatOffset = vb.getWriteCursor() / 4;
            ColorRecord* record = frame->colorAt(frame->colors.size());
            record->color = color;
        }
        placeSlotVertices(*slot, slot->getWorldMatrix().m,
                          kestrel::Color4B(truncatedByte(color.r), truncatedByte(color.g), truncatedByte(color.b),
                                           truncatedByte(color.a)));
        vb.appendBytes(slot->getWorldVertices(), vertexBytes);

        ib.reserveSpace(uint32_t(indexCount) * 2, true);
        // Indices count from the start of the segment, with five floats per vertex. After 20
        // floats the offset is 4, so 0, 1, 2 are stored as 4, 5, 6. The sums must fit in 16 bits.
        const uint32_t vertexOffset = uint32_t(segmentFloatCount) / 5;
        const uint16_t* indices = slot->getIndices();
        for (int32_t j = 0; j < indexCount; ++j) ib.appendUint16(uint16_t(vertexOffset + indices[j]));
        // Raised only after the indices are written, because the offset above must count earlier
        // slots alone.
        segmentIndexCount += indexCount;
        segmentFloatCount += int32_t(vertexBytes / 4);
    });
}

// Closes the open segment with its final counts, then appends a new one and restarts the counters.
void ArmatureCache::openSegment(CCSlot* slot) {
    if (segmentStart != -1) {
        if (SegmentRecord* open = frame->segmentAt(std::size_t(segmentCount - 1))) {
            open->indexCount = segmentIndexCount;
            open->vertexFloatCount = segmentFloatCount;
        }
    }
    // segmentCount equals the list's size here, so this appends a record instead of returning
    // null.
    SegmentRecord* segment = frame->segmentAt(std::size_t(segmentCount));
    segment->setTexture(slot->getTexture());
    segment->blendMode = int32_t(slot->getBlendMode());
    segmentStart = int32_t(frame->indexBuffer.getWriteCursor() / 2);
    previousBlendMode = segment->blendMode;
    previousTextureId = currentTextureId;
    segmentIndexCount = 0;
    segmentFloatCount = 0;
    segmentCount += 1;
}

// Created on first use; after destroyInstance the next call starts with an empty manager.
ArmatureCacheMgr* ArmatureCacheMgr::getInstance() {
    if (!cacheManager) cacheManager = new ArmatureCacheMgr();
    return cacheManager;
}

void ArmatureCacheMgr::destroyInstance() {
    delete cacheManager;
    cacheManager = nullptr;
}

ArmatureCacheMgr::~ArmatureCacheMgr() {
    // Drops only the map's own reference, so a cache referenced elsewhere lives on.
    for (auto& entry : caches) entry.second->dropReference();
    caches.clear();
}

ArmatureCache* ArmatureCacheMgr::buildArmatureCache(const std::string& armatureName, const std::string& armatureKey,
                                                    const std::string& atlasUUID) {
    // Only the key is compared, so the other two arguments have no effect on a hit. No reference
    // is added; a caller that keeps the cache must add its own.
    if (ArmatureCache* found = findArmatureCache(armatureKey)) return found;
    auto* cache = new ArmatureCache(armatureName, armatureKey, atlasUUID);
    caches.emplace(armatureKey, cache);  // the map's reference
    cache->addReference();   // the caller's, until the release pool drains
    cache->dropLater();
    return cache;
}

void ArmatureCacheMgr::removeArmatureCache(const std::string& armatureKey) {
    // Matching is by substring, and an empty key would match every entry. The key "hero" also
    // removes "hero2" and "superhero".
    if (armatureKey.empty()) return;
    for (auto it = caches.begin(); it != caches.end();) {
        if (it->first.find(armatureKey) != std::string::npos) {
            it->second->dropReference();
            it = caches.erase(it);
        } else {
            ++it;
        }
    }
}

ArmatureCache* ArmatureCacheMgr::findArmatureCache(const std::string& armatureKey) const {
    auto found = caches.find(armatureKey);
    return found != caches.end() ? found->second : nullptr;
}

} // namespace dragonBones
