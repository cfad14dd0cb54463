/*
 * Plays an armature from cached frames instead of animating it for each display. Choosing an
 * animation fetches its record from the cache and starts the playhead; each update advances the
 * playhead, which calls back to have frames recorded and events raised. Rendering then copies the
 * frame at the playhead's index into the mesh buffer, applies this display's transform and colour
 * to the copy, and gives the assembler one draw per segment. The cached frame itself is never
 * changed, so displays with different tints can share one cache. Disposing drops the cache, which
 * ends both playing and drawing.
 */
#include "dragonbones-integration/CCArmatureCacheDisplay.h"

#include "dragonbones-integration/AttachUtil.h"
#include "dragonbones-integration/CCArmatureDisplay.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/SlotDrawing.h"
#include "dragonbones-runtime/animation/WorldClock.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "middleware/MeshBuffer.h"
#include "middleware/NodeBinding.h"
#include "middleware/MiddlewareTexture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/RefSlot.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

#include <cmath>
#include <cstring>

namespace dragonBones {

using kestrel::Mat4;
using kestrel::middleware::MeshBuffer;
using kestrel::middleware::MiddlewareManager;
using kestrel::renderer::assignRetained;
using kestrel::renderer::releaseRetained;

CCArmatureCacheDisplay::CCArmatureCacheDisplay(const std::string& armatureName, const std::string& armatureKey,
                                               const std::string& atlasUUID, bool share) {
    // Either way dispose gives back one reference. The manager keeps its own on a shared cache, so
    // the display adds another; a private cache starts with the display's.
    if (share) {
        armatureCache = ArmatureCacheMgr::getInstance()->buildArmatureCache(armatureName, armatureKey, atlasUUID);
        armatureCache->addReference();
    } else {
        armatureCache = new ArmatureCache(armatureName, armatureKey, atlasUUID);
    }
    eventObject = BaseObject::borrowObject<EventObject>();
    beginSchedule();
}

CCArmatureCacheDisplay::~CCArmatureCacheDisplay() { dispose(); }

// Also run by the destructor, so it must bear a second call. The animation data belongs to the
// cache, so its pointer is cleared before the cache may go.
void CCArmatureCacheDisplay::dispose() {
    animationData = nullptr;
    releaseRetained(armatureCache);
    if (eventObject) {
        eventObject->returnToPool();
        eventObject = nullptr;
    }
    releaseRetained(attachUtil);
    kestrel::middleware::rebindNode(nodeProxy, nullptr);
    releaseRetained(effect);
    stopSchedule();
}

void CCArmatureCacheDisplay::beginSchedule() {
    if (scheduled) return;
    scheduled = true;
    MiddlewareManager::getInstance()->addMiddleware(this);
}

void CCArmatureCacheDisplay::stopSchedule() {
    if (!scheduled) return;
    scheduled = false;
    // Does not create a manager just to leave it, as a display may outlive the manager.
    if (MiddlewareManager* manager = MiddlewareManager::existingInstance()) manager->removeMiddleware(this);
}

uint32_t CCArmatureCacheDisplay::getVisitOrder() { return nodeProxy ? uint32_t(nodeProxy->getRenderOrder()) : 0u; }

// An unknown name or a disposed display may leave the data null; update and render both check for
// that. Recording is asked for later, by update.
void CCArmatureCacheDisplay::playAnimation(const std::string& name, int32_t times) {
    animationName = name;
    animationData = armatureCache ? armatureCache->prepareAnimationData(name) : nullptr;
    playhead.start(times);
}

// With a shared cache this affects every display that plays from it.
void CCArmatureCacheDisplay::updateAllAnimationCache() {
    if (armatureCache) armatureCache->resetAllAnimations();
}

void CCArmatureCacheDisplay::updateAnimationCache(const std::string& name) {
    if (armatureCache) armatureCache->resetAnimation(name);
}

// This is the cache's own armature, the one it records from, so displays sharing a cache get the
// same one.
Armature* CCArmatureCacheDisplay::getArmature() const {
    CCArmatureDisplay* display = armatureCache ? armatureCache->getArmatureDisplay() : nullptr;
    return display ? display->getArmature() : nullptr;
}

Animation* CCArmatureCacheDisplay::getAnimation() const {
    Armature* armature = getArmature();
    return armature ? armature->getAnimation() : nullptr;
}

void CCArmatureCacheDisplay::dispatchDBEvent(const std::string& type, EventObject* value) {
    if (listenerTypes.count(type) == 0 || !eventCallback) return;
    // The callback may drop the last outside reference to this display.
    const kestrel::RefHold hold(this);
    const EventCallback callback = eventCallback;  // lives through the call when it replaces itself
    callback(value);
}

void CCArmatureCacheDisplay::setColor(const kestrel::Color4B& color) {
    nodeColor[0] = color.r / 255.0f;
    nodeColor[1] = color.g / 255.0f;
    nodeColor[2] = color.b / 255.0f;
    // Holds only until the next draw, where render replaces it with the node's real opacity.
    nodeColor[3] = color.a / 255.0f;
}

void CCArmatureCacheDisplay::bindNodeProxy(kestrel::renderer::NodeProxy* node) { kestrel::middleware::rebindNode(nodeProxy, node); }

void CCArmatureCacheDisplay::setEffect(kestrel::renderer::EffectVariant* value) { assignRetained(effect, value); }

void CCArmatureCacheDisplay::setAttachUtil(AttachUtilBase* util) { assignRetained(attachUtil, util); }

void CCArmatureCacheDisplay::update(float deltaTime) {
    // The result is not used: the call makes sure the factory exists before its clock is read.
    CCFactory::getFactory();
    // The scales multiply: 2 here and 0.5 on the clock give back the plain delta time.
    const float step = timeScale * CCFactory::getClock()->timeScale * deltaTime;
    if (!armatureCache) return;
    if (playhead.isComplete() || !animationData) {
        // Once the play is over no playhead asks for frames, so an unfinished record is completed
        // here, -1 meaning to the animation's end.
        if (animationData && !animationData->complete) armatureCache->updateToFrame(animationName, -1);
        return;
    }
    // A listener may free this display, dispose of it or play something else:
    // the display stays until the update is done and the playhead reads its
    // state again after each event. A play a listener starts goes on from its
    // own start (keeping nothing of the one before); a disposed display
    // raises and plays no more.
    const kestrel::RefHold hold(this);
    // Links the playhead to this display and its cache. It reads the display's members anew at
    // each call, because a listener may have changed them since the last one.
    struct Recording final : kestrel::middleware::PlayheadRecording {
        explicit Recording(CCArmatureCacheDisplay& display) : display(display) {}
        // One event object serves all events, so its type is set just before each dispatch. The
        // result is false only when the display has been disposed of, whether or not anyone
        // listened.
        bool raise(const char* type) {
            if (display.eventObject) {
                display.eventObject->type = type;
                display.dispatchDBEvent(type, display.eventObject);
            }
            return display.armatureCache != nullptr;
        }
        // Also needs animation data, since the listener may have played a name that has none and
        // the record methods below use the data unchecked.
        bool tellStart() override { return raise(EventObject::START) && display.animationData; }
        void recordTo(int32_t frameIndex) override {
            display.armatureCache->updateToFrame(display.animationName, frameIndex);
        }
        bool isRecordComplete() const override { return display.animationData->complete; }
        int32_t recordedFrameCount() const override { return int32_t(display.animationData->getFrameCount()); }
        // Both end-of-loop events are raised, whatever the first one's listener plays.
        bool tellPassEnd() override { return raise(EventObject::COMPLETE) && raise(EventObject::LOOP_COMPLETE); }
        CCArmatureCacheDisplay& display;
    } recording(*this);
    playhead.advance(step, recording);
}

void CCArmatureCacheDisplay::render(float) {
    if (!nodeProxy || !effect) return;
    auto* assembler = dynamic_cast<kestrel::renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // Done before the frame checks, so a display with no frame to show does not keep the ranges of
    // its last draw.
    assembler->reset();
    // In a batch the vertices are moved to world space below, so the node's matrix must not be
    // applied again.
    assembler->setUseModel(!batch);
    const int32_t currentFrameIndex = playhead.getCurrentFrameIndex();
    if (!animationData || currentFrameIndex < 0) return;
    const ArmatureCache::FrameData* frame = animationData->frameAt(std::size_t(currentFrameIndex));
    if (!frame) return;
    MiddlewareManager* manager = MiddlewareManager::existingInstance();
    if (!manager || !manager->isRendering() || frame->segments.empty() || frame->colors.empty()) return;

    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    MeshBuffer* mesh = manager->acquireMeshBuffer(VertexFormat5);
    if (!mesh) return;
    kestrel::middleware::IOBuffer& vb = mesh->getVB();
    kestrel::middleware::IOBuffer& ib = mesh->getIB();
    const Mat4 nodeWorld = nodeProxy->getWorldMatrix();

    // Run 0 is loaded already, so the cursor points at the next one.
    std::size_t colorCursor = 1;
    const ArmatureCache::ColorRecord* color = &frame->colors[0];
    uint32_t colorEnd = color->vertexFloatOffset;
    // With a white, opaque tint and no premultiplying, the copied colour bytes are right as they
    // are and the colour pass is skipped.
    bool recolor = premultipliedAlpha;
    for (float component : nodeColor) recolor = recolor || std::fabs(component - 1.0f) > 0.0001f;
    // Cached colours run from 0 to 255, the node's from 0 to 1. For red 200, alpha 255 and a node
    // alpha of 0.5, alpha becomes 127.5; premultiplied, red is scaled by 127.5 / 255 to 100.
    auto finalColor = [this](const kestrel::Color4F& c) {
        const float alpha = nodeColor[3] * c.a;
        const float multiplier = premultipliedAlpha ? alpha / 255.0f : 1.0f;
        return kestrel::Color4B(truncatedByte(c.r * nodeColor[0] * multiplier),
                                truncatedByte(c.g * nodeColor[1] * multiplier),
                                truncatedByte(c.b * nodeColor[2] * multiplier), truncatedByte(alpha));
    };
    kestrel::Color4B colorBytes = finalColor(color->color);

    const uint8_t* sourceVertices = frame->vertexBuffer.getBuffer();
    const uint8_t* sourceIndices = frame->indexBuffer.getBuffer();
    const uint32_t sourceVertexBytes = frame->vertexBuffer.getWriteCursor();
    const uint32_t sourceIndexBytes = frame->indexBuffer.getWriteCursor();
    uint32_t sourceVertexOffset = 0;
    uint32_t sourceIndexOffset = 0;
    for (std::size_t i = 0; i < frame->segments.size(); ++i) {
        const ArmatureCache::SegmentRecord& segment = *frame->segments[i];
        // Counts become bytes: a quad of 4 vertices has 20 floats or 80 bytes, and its 6 indices
        // take 12.
        const uint32_t vertexBytes = uint32_t(segment.vertexFloatCount) * 4;
        const uint32_t indexBytes = uint32_t(segment.indexCount) * 2;
        if (sourceVertexOffset + vertexBytes > sourceVertexBytes || sourceIndexOffset + indexBytes > sourceIndexBytes)
            return;  // a frame inconsistent with its segments is never read past its end
        // Room is made before the write position is read, so the offset and pointers below are
        // taken afresh for each segment.
        const MeshBuffer::Reservation room = mesh->reserve(vertexBytes / BytesPerVertex, uint32_t(segment.indexCount));
        if (!room.reserved) return;  // logged by the mesh buffer

        const uint32_t vertexOffset = vb.getWriteCursor() / BytesPerVertex;
        uint8_t* destination = vb.getBuffer() + vb.getWriteCursor();
        vb.appendBytes(sourceVertices + sourceVertexOffset, vertexBytes);
        const uint32_t vertexCount = vertexBytes / BytesPerVertex;
        if (batch) {
            // Positions are changed in the copy only; texture coordinates and colour stay.
            for (uint32_t v = 0; v < vertexCount; ++v) {
                auto* floats = reinterpret_cast<float*>(destination + v * BytesPerVertex);
                const float u = floats[2];
                kestrel::Vec3 point;
                nodeWorld.transform(floats[0], floats[1], 0.0f, 1.0f, point);
                floats[0] = point.x;
                floats[1] = point.y;
                floats[2] = u;
            }
        }
        if (recolor) {
            for (uint32_t v = 0; v < vertexCount; ++v) {
                const uint32_t k = v * 5;
                // Run ends count floats over the whole frame, so the segment's start is added and
                // the cursor carries on across segments. With a first run ending at 20, vertex 4
                // (k = 20) is the first to take the second colour. The last run covers whatever is
                // left.
                if (sourceVertexOffset / 4 + k >= colorEnd && colorCursor < frame->colors.size()) {
                    color = &frame->colors[colorCursor++];
                    colorBytes = finalColor(color->color);
                    colorEnd = color->vertexFloatOffset;
                }
                // The colour is the fifth 4-byte value of a vertex, after position and texture
                // coordinates.
                std::memcpy(destination + v * BytesPerVertex + 16, &colorBytes, 4);
            }
        }
        sourceVertexOffset += vertexBytes;

        // The range starts at the write position in indices, not bytes, so it must be read before
        // the append moves it: 120 bytes written means a start of 60.
        assembler->setIARange(i, int32_t(ib.getWriteCursor() / 2), segment.indexCount);
        auto* indices = reinterpret_cast<uint16_t*>(ib.getBuffer() + ib.getWriteCursor());
        ib.appendBytes(sourceIndices + sourceIndexOffset, indexBytes);
        // Cached indices count from the segment's first vertex. If 20 vertices are already in the
        // buffer, index 3 becomes 23.
        for (int32_t j = 0; j < segment.indexCount; ++j) indices[j] = uint16_t(indices[j] + vertexOffset);
        sourceIndexOffset += indexBytes;
        assembler->updateIABuffer(i, mesh->getCurrentVertexBuffer(), mesh->getCurrentIndexBuffer());

        kestrel::middleware::Texture2D* texture = segment.texture;
        // Each segment has one texture and blend mode, so its effect is set under the same number
        // as its index range.
        applySegmentEffect(*assembler, *effect, i, batch, premultipliedAlpha, BlendMode(segment.blendMode),
                           texture ? texture->getNativeTexture() : nullptr);
    }
    // Null for no utility or one of another kind, which is then left alone. The matrices are lent
    // from the cached frame, not copied.
    if (auto* cacheMode = dynamic_cast<CacheModeAttachUtil*>(attachUtil))
        cacheMode->updateAttachedNodes(nodeProxy, frame->attachBones());
}

} // namespace dragonBones
