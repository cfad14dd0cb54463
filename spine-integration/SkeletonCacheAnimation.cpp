/*
 * Plays recorded frames of a SkeletonCache on a node. The update step moves the playhead by the
 * scaled frame time, has the cache record frames as they are needed, tells the listeners and
 * starts queued animations; render copies the current frame into a mesh buffer with the node's
 * colour and, when batching, its world transform. A cache may belong to one player or be shared by
 * uuid through a manager, and then a change of skin or attachment reaches all its players. Frames
 * can be dropped between calls, so render looks its frame up by index each time.
 */
#include "spine-integration/SkeletonCacheAnimation.h"

#include "middleware/MeshBuffer.h"
#include "middleware/NodeBinding.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/SegmentEffect.h"

#include <cmath>
#include <cstring>

namespace spine {

using kestrel::middleware::MiddlewareManager;

namespace {

SkeletonCacheMgr* cacheManager = nullptr;

template <typename T>
void keep(T*& field, T* value) {
    if (field == value) return;
    if (field) field->dropReference();
    field = value;
    if (field) field->addReference();
}

} // namespace

SkeletonCacheMgr* SkeletonCacheMgr::getInstance() {
    if (!cacheManager) cacheManager = new SkeletonCacheMgr();
    return cacheManager;
}

void SkeletonCacheMgr::destroyInstance() {
    delete cacheManager;
    cacheManager = nullptr;
}

// Gives up the manager's references only: a cache still held by a player lives on.
SkeletonCacheMgr::~SkeletonCacheMgr() {
    for (auto& entry : caches) entry.second->dropReference();
}

// After addReference and dropLater the map holds the one lasting reference; the caller gets a
// borrowed pointer and must add its own reference to keep it.
SkeletonCache* SkeletonCacheMgr::buildSkeletonCache(const std::string& uuid) {
    auto found = caches.find(uuid);
    if (found != caches.end()) return found->second;
    auto* cache = new SkeletonCache();
    cache->initWithUUID(uuid);
    caches[uuid] = cache;
    cache->addReference();
    cache->dropLater();
    return cache;
}

// Players keep the cache they hold, while the next build for this uuid makes a new one.
void SkeletonCacheMgr::removeSkeletonCache(const std::string& uuid) {
    auto found = caches.find(uuid);
    if (found == caches.end()) return;
    found->second->dropReference();
    caches.erase(found);
}

SkeletonCacheAnimation::SkeletonCacheAnimation(const std::string& uuid, bool share) {
    if (share) {
        cache = SkeletonCacheMgr::getInstance()->buildSkeletonCache(uuid);
        // Either branch leaves this player with one reference for the destructor to drop: here an
        // added one, below the one the new cache was created with.
        cache->addReference();
    } else {
        cache = new SkeletonCache();
        cache->initWithUUID(uuid);
    }
    beginSchedule();
}

SkeletonCacheAnimation::~SkeletonCacheAnimation() {
    // Players still showing its frames stop first: the cache goes last here.
    animation = nullptr;
    queue.clear();
    keep(attachUtil, static_cast<AttachUtilBase*>(nullptr));
    kestrel::middleware::rebindNode(nodeProxy, nullptr);
    keep(effect, static_cast<kestrel::renderer::Effect*>(nullptr));
    stopSchedule();
    if (cache) cache->dropReference();
    cache = nullptr;
}

void SkeletonCacheAnimation::beginSchedule() {
    MiddlewareManager::getInstance()->addMiddleware(this);
}

void SkeletonCacheAnimation::stopSchedule() {
    // Asks for an existing manager, so that destroying a player late does not create one.
    if (auto* manager = MiddlewareManager::existingInstance()) manager->removeMiddleware(this);
}

uint32_t SkeletonCacheAnimation::getVisitOrder() {
    return nodeProxy ? uint32_t(nodeProxy->getRenderOrder()) : 0;
}

// Bytes become factors from 0 to 1, so 51 gives 0.2. The alpha set here is replaced by the node's
// real opacity when a frame is drawn.
void SkeletonCacheAnimation::setColor(const kestrel::Color4B& color) {
    nodeColor[0] = color.r / 255.0f;
    nodeColor[1] = color.g / 255.0f;
    nodeColor[2] = color.b / 255.0f;
    nodeColor[3] = color.a / 255.0f;
}

void SkeletonCacheAnimation::bindNodeProxy(kestrel::renderer::NodeProxy* node) {
    kestrel::middleware::rebindNode(nodeProxy, node);
}

void SkeletonCacheAnimation::setEffect(kestrel::renderer::Effect* value) {
    keep(effect, value);
}

void SkeletonCacheAnimation::setAttachUtil(AttachUtilBase* value) {
    keep(attachUtil, value);
}

// An unknown name leaves animation null, and nothing plays or draws. Requests already queued are
// kept; update turns to them once the playhead is complete.
void SkeletonCacheAnimation::setAnimation(const std::string& name, bool loop) {
    animationName = name;
    animation = cache->acquireCachedAnimation(name);
    playhead.start(loop ? 0 : 1);
}

// The delay counts from the end of the play before it, not from this call.
void SkeletonCacheAnimation::addAnimation(const std::string& name, bool loop, float delay) {
    queue.push_back({name, loop, delay});
}

void SkeletonCacheAnimation::setSkin(const std::string& skinName) {
    setSkin(skinName.c_str());
}

// Recorded vertices hold the old skin, so all recordings of the cache are dropped and made again
// when a player needs them.
void SkeletonCacheAnimation::setSkin(const char* skinName) {
    cache->setSkin(skinName);
    cache->resetAllCachedAnimations();
}

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const std::string& attachmentName) {
    return setAttachment(slotName, attachmentName.c_str());
}

bool SkeletonCacheAnimation::setAttachment(const std::string& slotName, const char* attachmentName) {
    const bool result = cache->setAttachment(slotName, attachmentName);
    cache->resetAllCachedAnimations();
    return result;
}

void SkeletonCacheAnimation::updateAllAnimationCache() {
    cache->resetAllCachedAnimations();
}

void SkeletonCacheAnimation::updateAnimationCache(const std::string& name) {
    cache->resetCachedAnimation(name);
}

// Acts on the cache's skeleton, not on frames already recorded, which keep their poses.
void SkeletonCacheAnimation::setToSetupPose() {
    cache->setToSetupPose();
}

void SkeletonCacheAnimation::setBonesToSetupPose() {
    cache->setBonesToSetupPose();
}

void SkeletonCacheAnimation::setSlotsToSetupPose() {
    cache->setSlotsToSetupPose();
}

Bone* SkeletonCacheAnimation::findBone(const std::string& name) const {
    return cache->findBone(name);
}

Slot* SkeletonCacheAnimation::findSlot(const std::string& name) const {
    return cache->findSlot(name);
}

Attachment* SkeletonCacheAnimation::getAttachment(const std::string& slotName, const std::string& name) const {
    return cache->getAttachment(slotName, name);
}

// This skeleton stands where recording left it, which need not be the frame on show.
Skeleton* SkeletonCacheAnimation::getSkeleton() const {
    return cache->getSkeleton();
}

Animation* SkeletonCacheAnimation::findAnimation(const std::string& name) const {
    return cache->findAnimation(name);
}

void SkeletonCacheAnimation::tell(const AnimationListener& listener, const std::string& name) {
    if (!listener) return;
    // A copy lives through the call even when the listener replaces itself.
    const AnimationListener copy = listener;
    copy(name);
}

void SkeletonCacheAnimation::update(float deltaTime) {
    if (isPaused) return;
    // A listener may free this player: it stays until the update is done.
    const kestrel::RefHold hold(this);
    // A recording played back is in use: the budget drops the others first.
    if (animation) animation->markUsed();
    const float step = timeScale * SkeletonAnimation::getGlobalTimeScale() * deltaTime;
    if (playhead.isComplete()) {
        if (queue.empty() && !hasHeadRequest) {
            // A finished player still shows its last frame. If a reset or eviction dropped the
            // recording, it is made again to its end here; otherwise render would find no frame.
            if (animation && !animation->isComplete) cache->cacheToFrame(animationName, -1);
            return;
        }
        // The request leaves the queue before its wait starts, so its clock is zeroed just once.
        if (!hasHeadRequest) {
            headRequest = queue.front();
            queue.pop_front();
            hasHeadRequest = true;
            waitedTime = 0;
        }
        // The wait has its own clock; the finished play stays on its last
        // frame meanwhile instead of being timed (and completed) again.
        waitedTime += step;
        // With a delay of 0.5 and steps of 0.2 the wait reads 0.2, 0.4, 0.6 and ends on the third
        // update. The new play first advances in the update after that.
        if (waitedTime > headRequest.delay) {
            hasHeadRequest = false;
            setAnimation(headRequest.name, headRequest.loop);
        }
        return;
    }
    if (!animation) return;
    // The playhead's view of this player: the cache records the frames, the
    // listeners hear of the current animation.
    struct Recording final : kestrel::middleware::PlayheadRecording {
        explicit Recording(SkeletonCacheAnimation& player) : player(player) {}
        bool tellStart() override {
            // The name is passed as a copy, because a listener that calls setAnimation overwrites
            // animationName while the call still refers to it.
            tell(player.startListener, std::string(player.animationName));
            return player.animation != nullptr;  // a listener may have played one the cache lacks
        }
        void recordTo(int32_t frameIndex) override { player.cache->cacheToFrame(player.animationName, frameIndex); }
        bool isRecordComplete() const override { return player.animation->isComplete; }
        int32_t recordedFrameCount() const override { return int32_t(player.animation->getFrameCount()); }
        // Both listeners hear of the pass that ended, whatever the first one plays.
        bool tellPassEnd() override {
            const std::string passed = player.animationName;
            tell(player.endListener, passed);
            tell(player.completeListener, passed);
            return true;
        }
        SkeletonCacheAnimation& player;
    } recording(*this);
    playhead.advance(step, recording);
}

void SkeletonCacheAnimation::render(float) {
    if (!nodeProxy || !effect) return;
    auto* assembler = dynamic_cast<kestrel::renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // Comes before the later returns, so the assembler is reset even when there is nothing to
    // draw.
    assembler->reset();
    // Batched vertices are moved to world space below, so the node's matrix must not be applied to
    // them again.
    assembler->setUseModel(!batch);
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    const int32_t currentFrameIndex = playhead.getCurrentFrameIndex();
    if (!animation || currentFrameIndex < 0 || !manager->isRendering()) return;
    SkeletonCache::CachedFrame* frame = animation->getFrame(size_t(currentFrameIndex));
    // A frame is missing after a reset or eviction until update records it again, and empty for a
    // transparent skeleton; neither draws. The colour check also lets takeRun read the first run
    // without asking.
    if (!frame || frame->segments.empty() || frame->colors.empty()) return;

    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    auto* meshBuffer = manager->acquireMeshBuffer(useTint ? 6 : 5);
    if (!meshBuffer) return;
    kestrel::middleware::IOBuffer& vb = meshBuffer->getVB();
    kestrel::middleware::IOBuffer& ib = meshBuffer->getIB();
    const uint32_t vertexBytes = useTint ? 24 : 20;
    const kestrel::Mat4 world = nodeProxy->getWorldMatrix();
    // A white, opaque node without premultiplied alpha can use the recorded colour bytes as they
    // are, which skips the rewrite of each vertex.
    const bool recolour = std::fabs(nodeColor[0] - 1) > 0.0001f || std::fabs(nodeColor[1] - 1) > 0.0001f ||
                          std::fabs(nodeColor[2] - 1) > 0.0001f || std::fabs(nodeColor[3] - 1) > 0.0001f ||
                          premultipliedAlpha;

    uint8_t light[4] = {0, 0, 0, 0}, dark[4] = {0, 0, 0, 0};
    size_t nextRun = 0;
    uint32_t runEnd = 0;
    // Run colours go up to 255, node factors up to 1. Light 200, 100, 50, 255 on a white node of
    // opacity 0.5 gets alpha 127.5, stored as 127; the other three stay as they are, or become
    // 100, 50, 25 when premultiplied.
    auto takeRun = [&]() {
        const SkeletonCache::ColorRun* run = frame->colors[nextRun++];
        const float a = nodeColor[3] * run->light.a;
        const float m = premultipliedAlpha ? a / 255 : 1;
        const float r = nodeColor[0] * m, g = nodeColor[1] * m, b = nodeColor[2] * m;
        light[0] = uint8_t(int32_t(r * run->light.r));
        light[1] = uint8_t(int32_t(g * run->light.g));
        light[2] = uint8_t(int32_t(b * run->light.b));
        light[3] = uint8_t(int32_t(a));
        dark[0] = uint8_t(int32_t(r * run->dark.r));
        dark[1] = uint8_t(int32_t(g * run->dark.g));
        dark[2] = uint8_t(int32_t(b * run->dark.b));
        dark[3] = premultipliedAlpha ? 255 : 0;
        runEnd = run->endOffset;
    };
    takeRun();

    const uint8_t* sourceVertices = frame->vb.getBuffer();
    const uint8_t* sourceIndices = frame->ib.getBuffer();
    uint32_t vertexSource = 0, indexSource = 0;
    for (size_t i = 0; i < frame->segments.size(); ++i) {
        const SkeletonCache::CachedSegment* segment = frame->segments[i];
        const uint32_t vertexCount = uint32_t(segment->vertexFloatCount / 6);
        const uint32_t indexCount = uint32_t(segment->indexCount);
        const auto reservation = meshBuffer->reserve(vertexCount, indexCount);
        // Without room for this segment, it and those after it are left out of this draw.
        if (!reservation.reserved) break;
        const uint32_t vertexOffset = vb.getWriteCursor() / vertexBytes;
        auto* written = vb.getCurrentBuffer();
        if (useTint) {
            vb.appendBytes(sourceVertices + vertexSource, vertexCount * 24);
        } else {
            // Recorded vertices take 24 bytes; without tint the last four, the dark colour, are
            // left out.
            for (uint32_t v = 0; v < vertexCount; ++v) vb.appendBytes(sourceVertices + vertexSource + v * 24, 20);
        }
        if (batch) transformToWorld(reinterpret_cast<float*>(written), vertexCount, vertexBytes / 4, world);
        if (recolour) {
            // Counted in floats of the recorded buffer, as endOffset is. With a first run ending
            // at 24, vertices 0 to 3 use it and vertex 4, at float 24, takes the next. The inner
            // loop steps over empty runs, and a run may carry on into the next segment.
            uint32_t position = vertexSource / 4;
            for (uint32_t v = 0; v < vertexCount; ++v, position += 6) {
                while (runEnd <= position && nextRun < frame->colors.size()) takeRun();
                uint8_t* vertex = written + size_t(v) * vertexBytes;
                std::memcpy(vertex + 16, light, 4);
                if (useTint) std::memcpy(vertex + 20, dark, 4);
            }
        }
        vertexSource += vertexCount * 24;

        assembler->setIARange(i, int32_t(ib.getWriteCursor() / 2), int32_t(indexCount));
        auto* indices = reinterpret_cast<uint16_t*>(ib.getCurrentBuffer());
        ib.appendBytes(sourceIndices + indexSource, indexCount * 2);
        // Recorded indices count from the segment's first vertex: behind 100 vertices in the mesh
        // buffer, 3 becomes 103.
        for (uint32_t k = 0; k < indexCount; ++k) indices[k] = uint16_t(indices[k] + vertexOffset);
        indexSource += indexCount * 2;
        assembler->updateIABuffer(i, meshBuffer->getCurrentVertexBuffer(), meshBuffer->getCurrentIndexBuffer());
        updateSegmentEffect(*assembler, i, *effect, segment->texture, segment->blendMode, batch, useTint,
                            premultipliedAlpha);
    }
    if (attachUtil) {
        if (auto* cacheMode = dynamic_cast<CacheModeAttachUtil*>(attachUtil))
            cacheMode->updateAttachedNodes(nodeProxy, frame->bones);
    }
}

} // namespace spine
