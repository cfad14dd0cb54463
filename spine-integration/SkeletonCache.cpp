/*
 * Poses a skeleton step by step and stores each pose as a frame of finished vertices, indices,
 * colour runs and draw segments. cacheToFrame drives the work: it starts the animation, then
 * advances the state, captures the pose and accounts for its bytes until the requested frame
 * exists or the recording is complete. One skeleton and one state serve all animations of a cache,
 * so recordings are made one after another. The byte total and the set of live recordings are
 * shared by the process, which lets one cache evict the frames of another.
 */
#include "spine-integration/SkeletonCache.h"

#include "core/Log.h"
#include "middleware/MiddlewareTexture.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/SegmentEffect.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "spine-integration/SlotWalk.h"
#include "spine-runtime/spine.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace spine {
namespace {

size_t memoryLimit = size_t(256) << 20;
size_t memoryInUse = 0;
uint64_t useClock = 0;
// Recordings of all caches, entered by acquireCachedAnimation and removed by their destructor, so
// that eviction can reach beyond one cache.
std::set<SkeletonCache::CachedAnimation*>& liveAnimations() {
    static std::set<SkeletonCache::CachedAnimation*> animations;
    return animations;
}

} // namespace

// Only stores the number: a lower limit frees nothing until the next captured frame passes through
// account.
void SkeletonCache::setMemoryLimit(size_t bytes) {
    memoryLimit = bytes;
}

size_t SkeletonCache::getMemoryLimit() {
    return memoryLimit;
}

size_t SkeletonCache::getMemoryInUse() {
    return memoryInUse;
}

SkeletonCache::CachedSegment::~CachedSegment() {
    setTexture(nullptr);
}

// The new texture is retained before the old one is dropped, so setting the same texture again
// cannot free it in between. Null just releases, as the destructor does.
void SkeletonCache::CachedSegment::setTexture(kestrel::middleware::Texture2D* value) {
    if (value) value->addReference();
    if (texture) texture->dropReference();
    texture = value;
}

SkeletonCache::CachedFrame::CachedFrame() : ib(0), vb(0) {}

SkeletonCache::CachedFrame::~CachedFrame() {
    for (auto* bone : bones) delete bone;
    for (auto* run : colors) delete run;
    for (auto* segment : segments) delete segment;
}

size_t SkeletonCache::CachedFrame::bytes() const {
    return sizeof(CachedFrame) + bones.size() * sizeof(kestrel::Mat4) + colors.size() * sizeof(ColorRun) +
           segments.size() * sizeof(CachedSegment) + ib.getCapacity() + vb.getCapacity();
}

SkeletonCache::CachedAnimation::~CachedAnimation() {
    reset();
    liveAnimations().erase(this);
}

// Frees the frames but keeps the object, so pointers held by players stay valid and the next
// cacheToFrame records from frame 0. The subtraction is capped so that the unsigned total cannot
// wrap below zero.
void SkeletonCache::CachedAnimation::reset() {
    for (auto* frame : frames) delete frame;
    frames.clear();
    memoryInUse -= std::min(memoryInUse, bytes);
    bytes = 0;
    totalTime = 0;
    isComplete = false;
}

void SkeletonCache::CachedAnimation::markUsed() {
    lastUse = ++useClock;
}

// Index -1 asks for the whole animation. Otherwise frame k needs k + 1 frames, so index 2 with two
// frames recorded still needs one. MaxCacheTime stops a recording after about 7200 frames.
bool SkeletonCache::CachedAnimation::needsUpdate(int32_t frameIndex) const {
    return !isComplete && totalTime <= MaxCacheTime &&
           (frameIndex == -1 || frames.size() < size_t(frameIndex) + 1);
}

SkeletonCache::~SkeletonCache() {
    for (auto& entry : animations) delete entry.second;
    animations.clear();
}

// Uses the plain step without the time scales, so frames stay evenly spaced; the player applies
// the scales on replay.
void SkeletonCache::update(float deltaTime) {
    if (!skeleton) return;
    advance(deltaTime);
}

// A complete event of the animation being recorded ends its recording. cacheToFrame captures after
// update, so the pose of that last step is still stored.
void SkeletonCache::handleStateEvent(TrackEntry* entry, int32_t type, Event* event) {
    SkeletonAnimation::handleStateEvent(entry, type, event);
    if (type != EventType_Complete || !entry || !entry->getAnimation()) return;
    if (entry->getAnimation()->getName().str() != currentAnimationName) return;
    if (CachedAnimation* animation = findCachedAnimation(currentAnimationName)) animation->isComplete = true;
}

// Null means the skeleton has no such animation. The result belongs to this cache and stays valid
// until the cache is destroyed, even when its frames are dropped.
SkeletonCache::CachedAnimation* SkeletonCache::acquireCachedAnimation(const std::string& name) {
    if (CachedAnimation* found = findCachedAnimation(name)) return found;
    if (!findAnimation(name)) return nullptr;
    auto* animation = new CachedAnimation();
    animation->name = name;
    animations[name] = animation;
    liveAnimations().insert(animation);
    return animation;
}

SkeletonCache::CachedAnimation* SkeletonCache::findCachedAnimation(const std::string& name) {
    auto found = animations.find(name);
    return found == animations.end() ? nullptr : found->second;
}

void SkeletonCache::resetAllCachedAnimations() {
    for (auto& entry : animations) entry.second->reset();
}

void SkeletonCache::resetCachedAnimation(const std::string& name) {
    for (auto& entry : animations)
        if (entry.second->name == name) {
            entry.second->reset();
            return;
        }
}

void SkeletonCache::cacheToFrame(const std::string& name, int32_t frameIndex) {
    CachedAnimation* animation = findCachedAnimation(name);
    if (!animation) return;
    animation->markUsed();
    if (!animation->needsUpdate(frameIndex)) return;
    if (currentAnimationName != name) {
        // The state is about to be taken over, so the animation under way is first recorded to its
        // end; it could not be continued later. The inner call finds its own name current and goes
        // no deeper.
        if (!currentAnimationName.empty()) cacheToFrame(currentAnimationName, -1);
        currentAnimationName = name;
    }
    // Frames are also empty after a reset or eviction, and play then restarts to match frame 0. A
    // partly recorded animation goes on from where the state stands.
    if (animation->frames.empty()) setAnimation(0, name, false);
    // Frame k holds the pose at k frame times: the first is posed at time 0.
    do {
        // Asked for index 2 with nothing recorded, this runs with steps 0, 1/60 and 1/60, giving
        // poses at 0, 1/60 and 2/60 seconds.
        update(animation->frames.empty() ? 0 : FrameTime);
        captureFrame(*animation);
        animation->totalTime += FrameTime;
    } while (animation->needsUpdate(frameIndex));
}

void SkeletonCache::account(CachedAnimation& animation, size_t bytes) {
    animation.bytes += bytes;
    memoryInUse += bytes;
    if (memoryInUse > memoryLimit) evictFor(&animation);
    if (animation.bytes > memoryLimit && !animation.isComplete) {
        // One recording alone passes the budget: what there is plays as a
        // shorter loop, as if the animation ended here.
        kestrel::writeLog("Spine cache of animation \"%s\" reached its memory limit of %zu bytes at frame %zu",
                          animation.name.c_str(), memoryLimit, animation.frames.size());
        animation.isComplete = true;
    }
}

// Resets whole recordings, least recently used first, until the total fits. With a limit of 256, a
// total of 300 and old recordings of 30 and 40, both go, leaving 230.
void SkeletonCache::evictFor(CachedAnimation* keep) {
    std::vector<CachedAnimation*> candidates;
    for (CachedAnimation* animation : liveAnimations())
        if (animation != keep && !animation->frames.empty()) candidates.push_back(animation);
    std::sort(candidates.begin(), candidates.end(),
              [](const CachedAnimation* a, const CachedAnimation* b) { return a->lastUse < b->lastUse; });
    for (CachedAnimation* animation : candidates) {
        if (memoryInUse <= memoryLimit) break;
        animation->reset();
    }
}

void SkeletonCache::captureFrame(CachedAnimation& animation) {
    auto* frame = new CachedFrame();
    // Stored before it is filled, so a missing or fully transparent skeleton still takes up its
    // index and later frames keep their time.
    animation.frames.push_back(frame);
    if (!skeleton || skeleton->getColor().a == 0) {
        account(animation, frame->bytes());
        return;
    }
    kestrel::middleware::IOBuffer& vb = frame->vb;
    kestrel::middleware::IOBuffer& ib = frame->ib;
    kestrel::Color4F previousLight(-1, -1, -1, -1), previousDark(-1, -1, -1, -1);
    int32_t segmentStart = -1, previousBlendMode = -1;
    int64_t previousTextureID = -1;
    int32_t segmentIndexCount = 0, segmentVertexFloats = 0;
    auto closeSegment = [&]() {
        if (segmentStart == -1) return;
        CachedSegment* segment = frame->segments.back();
        segment->indexCount = segmentIndexCount;
        segment->vertexFloatCount = segmentVertexFloats;
    };

    for (Bone* bone : skeleton->getBones()) {
        auto* matrix = new kestrel::Mat4();
        boneMatrix(*bone, *matrix);
        frame->bones.push_back(matrix);
    }
    // Recorded colours leave out the node's colour and opacity: the player applies them.
    walkSlots(*skeleton, *clipper, scratch, SlotWalkSettings(), WalkedSlotFunction(), [&](const WalkedSlot& walked) {
        const kestrel::Color4F light(walked.light[0], walked.light[1], walked.light[2], walked.light[3]);
        const kestrel::Color4F dark(walked.dark[0], walked.dark[1], walked.dark[2], walked.dark[3]);
        if (light != previousLight || dark != previousDark) {
            previousLight = light;
            previousDark = dark;
            // A run ends where the next begins, counted in floats: after four vertices of 24 bytes
            // the cursor is 96 and the offset 24.
            if (!frame->colors.empty()) frame->colors.back()->endOffset = vb.getWriteCursor() / 4;
            auto* run = new ColorRun();
            run->light = light;
            run->dark = dark;
            frame->colors.push_back(run);
        }

        const Triangles& triangles = walked.templateVertices->triangles;
        const size_t vertexCount = walked.vertexCount;
        const size_t indexCount = walked.indexCount;
        // Six 4-byte fields per vertex: x, y, u, v, then the light and dark colours packed as
        // bytes.
        const uint32_t vertexBytes = uint32_t(vertexCount) * 24;
        const uint32_t indexBytes = uint32_t(indexCount) * 2;
        vb.reserveSpace(vertexBytes, true);
        ib.reserveSpace(indexBytes, true);
        auto* out = reinterpret_cast<float*>(vb.getCurrentBuffer());
        const uint8_t lightBytes[4] = {uint8_t(int32_t(light.r)), uint8_t(int32_t(light.g)), uint8_t(int32_t(light.b)),
                                       uint8_t(int32_t(light.a))};
        const uint8_t darkBytes[4] = {uint8_t(int32_t(dark.r)), uint8_t(int32_t(dark.g)), uint8_t(int32_t(dark.b)), 0};
        for (size_t i = 0; i < vertexCount; ++i) {
            float* v = out + i * 6;
            v[0] = walked.positions[i * 2];
            v[1] = walked.positions[i * 2 + 1];
            v[2] = walked.uvs ? walked.uvs[i * 2] : triangles.verts[i].u;
            v[3] = walked.uvs ? walked.uvs[i * 2 + 1] : triangles.verts[i].v;
            std::memcpy(v + 4, lightBytes, 4);
            std::memcpy(v + 5, darkBytes, 4);
        }
        auto* outIndices = reinterpret_cast<unsigned short*>(ib.getCurrentBuffer());
        std::memcpy(outIndices, walked.indices, indexBytes);

        const int32_t blendMode = int32_t(walked.slot->getData().getBlendMode());
        // Segment indices are 16-bit from the segment's first vertex.
        const bool segmentFull = size_t(segmentVertexFloats / 6) + vertexCount > 65535;
        // A segment has one texture and one blend mode. With 65000 vertices in it, a slot of 600
        // would reach 65600 and so opens the next, whose indices start from 0 again.
        if (previousTextureID != int64_t(walked.textureHandle) || previousBlendMode != blendMode || segmentFull) {
            closeSegment();
            auto* segment = new CachedSegment();
            segment->setTexture(walked.templateVertices->texture);
            segment->blendMode = blendMode;
            frame->segments.push_back(segment);
            segmentStart = int32_t(ib.getWriteCursor() / 2);
            previousBlendMode = blendMode;
            previousTextureID = walked.textureHandle;
            segmentIndexCount = 0;
            segmentVertexFloats = 0;
        }
        if (vertexBytes > 0 && indexBytes > 0) {
            const uint32_t vertexOffset = uint32_t(segmentVertexFloats / 6);
            // Slot indices count from the slot's own first vertex. Behind 8 vertices already in
            // the segment, 0, 1, 2 become 8, 9, 10.
            if (vertexOffset > 0)
                for (size_t i = 0; i < indexCount; ++i) outIndices[i] = uint16_t(outIndices[i] + vertexOffset);
            vb.setWriteCursor(vb.getWriteCursor() + vertexBytes);
            ib.setWriteCursor(ib.getWriteCursor() + indexBytes);
            segmentIndexCount += int32_t(indexCount);
            segmentVertexFloats += int32_t(vertexBytes / 4);
        }
    });
    closeSegment();
    if (!frame->colors.empty()) frame->colors.back()->endOffset = vb.getWriteCursor() / 4;
    account(animation, frame->bytes());
}

} // namespace spine
