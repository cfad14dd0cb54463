/*
 * Draws one armature into the shared mesh buffer and ties its life to the runtime's. dbRender
 * resets the node's assembler, walks the slots from the outermost armature with traverseArmature
 * and closes the last segment, while openSegment starts a new one when texture, blend mode or
 * buffer changes. The segment members carry that state through the recursion, so a child armature
 * can continue the segment its parent opened. The armature holds a reference to the display until
 * dbClear gives it up.
 */
#include "dragonbones-integration/CCArmatureDisplay.h"

#include "core/Log.h"
#include "dragonbones-integration/AttachUtil.h"
#include "dragonbones-integration/CCFactory.h"
#include "dragonbones-integration/CCSlot.h"
#include "dragonbones-integration/SlotDrawing.h"
#include "dragonbones-runtime/armature/Armature.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/model/ArmatureData.h"
#include "middleware/MeshBuffer.h"
#include "middleware/NodeBinding.h"
#include "middleware/MiddlewareManager.h"
#include "middleware/MiddlewareTexture.h"
#include "middleware/TypedArray.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dragonBones {

using kestrel::Mat4;
using kestrel::middleware::MeshBuffer;
using kestrel::middleware::MiddlewareManager;
using kestrel::renderer::assignRetained;
using kestrel::renderer::releaseRetained;

CCArmatureDisplay* CCArmatureDisplay::create() {
    auto* display = new CCArmatureDisplay();
    display->dropLater();
    return display;
}

CCArmatureDisplay::~CCArmatureDisplay() {
    dispose(true);
    delete debugBuffer;
    debugBuffer = nullptr;
    releaseRetained(attachUtil);
    releaseRetained(effect);
}

bool CCArmatureDisplay::hasDBEventListener(const std::string& type) const {
    return listenerTypes.count(type) != 0;
}

void CCArmatureDisplay::dispatchDBEvent(const std::string& type, EventObject* value) {
    if (!hasDBEventListener(type) || !eventCallback) return;
    // The callback may dispose of the armature (which lets this display go)
    // or set another callback: both live until it has returned.
    const kestrel::RefHold hold(this);
    const EventCallback callback = eventCallback;
    callback(value);
}

// The listener argument is ignored: a registered type only opens the filter in dispatchDBEvent,
// and the event goes to eventCallback. A type added twice is still one entry, so a single remove
// closes it.
void CCArmatureDisplay::addDBEventListener(const std::string& type, const Listener&) {
    listenerTypes[type] = true;
}

void CCArmatureDisplay::removeDBEventListener(const std::string& type, const Listener&) {
    listenerTypes.erase(type);
}

void CCArmatureDisplay::dbInit(Armature* value) { armature = value; }

// The reference dropped last is the one makeArmature took and may be the final one, so no member
// may be touched after it. The pointer is nulled first, so the dispose run by the destructor stops
// early.
void CCArmatureDisplay::dbClear() {
    armature = nullptr;
    CCFactory::armatureCleared();
    dropReference();
}

void CCArmatureDisplay::dispose(bool) {
    // Without its armature the display is never rendered again, so the node
    // would keep showing the last pose: its segments are ranges of the shared
    // mesh buffers that other displays fill from now on. Let go of it now.
    kestrel::middleware::rebindNode(nodeProxy, nullptr);
    if (!armature) return;
    Armature* held = armature;
    armature = nullptr;
    // Keeps this display alive through the armature's clear, which drops the
    // reference the armature holds.
    addReference();
    held->dispose();
    dropReference();
}

Animation* CCArmatureDisplay::getAnimation() const {
    return armature ? armature->getAnimation() : nullptr;
}

unsigned CCArmatureDisplay::getVisitOrder() const {
    return nodeProxy ? unsigned(nodeProxy->getRenderOrder()) : 0u;
}

void CCArmatureDisplay::bindNodeProxy(kestrel::renderer::NodeProxy* node) { kestrel::middleware::rebindNode(nodeProxy, node); }

void CCArmatureDisplay::setEffect(kestrel::renderer::EffectVariant* value) { assignRetained(effect, value); }

void CCArmatureDisplay::setAttachUtil(AttachUtilBase* util) { assignRetained(attachUtil, util); }

// Stores factors from 0 to 1 that traverseArmature multiplies into the slot colours: 51 becomes
// 0.2.
void CCArmatureDisplay::setColor(const kestrel::Color4B& color) {
    nodeColor[0] = color.r / 255.0f;
    nodeColor[1] = color.g / 255.0f;
    nodeColor[2] = color.b / 255.0f;
    nodeColor[3] = color.a / 255.0f;
}

void CCArmatureDisplay::dbRender() {
    if (!nodeProxy || !effect) return;
    assembler = dynamic_cast<kestrel::renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // The reset comes before the checks below, so a display with nothing to draw leaves no
    // segments of the last frame behind.
    assembler->reset();
    // In batch mode traverseArmature has already put the node's world matrix into the vertices, so
    // it must not be applied a second time.
    assembler->setUseModel(!batch);
    MiddlewareManager* manager = MiddlewareManager::existingInstance();
    // A child armature stops here: its root draws it through traverseArmature.
    if (!armature || armature->getParent() || !manager || !manager->isRendering()) return;

    previousBlendMode = -1;
    previousTextureId = -1;
    currentTextureId = -1;
    segmentStart = -1;
    segmentIndexCount = 0;
    segmentCount = 0;
    traverseArmature(armature, 1.0f);
    // openSegment closes a segment only when the next one starts, so the last is closed here.
    // Three slots of 6 indices with textures 5, 5 and 7 and one blend mode give segment 0 with 12
    // indices and segment 1 with 6.
    if (segmentStart != -1) assembler->setIARange(size_t(segmentCount - 1), segmentStart, segmentIndexCount);

    if (auto* realTime = dynamic_cast<RealTimeAttachUtil*>(attachUtil)) realTime->updateAttachedNodes(nodeProxy);
    if (debugBones) writeDebugBones();
}

// Writes the number of floats that follow, then start x, y and end x, y for each bone. Three bones
// give 12 and then 12 floats, 52 bytes; the 409600 bytes hold at most 25599 bones.
void CCArmatureDisplay::writeDebugBones() {
    if (!debugBuffer) {
        debugBuffer = new kestrel::middleware::IOTypedArray(kestrel::middleware::TypedArrayType::Float32,
                                                            DebugBufferBytes, false);
    }
    debugBuffer->setWriteCursor(0);
    debugBuffer->setReadCursor(0);
    const std::vector<Bone*>& bones = armature->getBones();
    debugBuffer->appendFloat32(float(bones.size() * 4));
    for (const Bone* bone : bones) {
        const Matrix& g = bone->globalTransformMatrix;
        const float length = std::max(bone->getBoneData() ? bone->getBoneData()->length : 0.0f, 5.0f);
        debugBuffer->appendFloat32(g.tx);
        debugBuffer->appendFloat32(g.ty);
        debugBuffer->appendFloat32(g.tx + g.a * length);
        debugBuffer->appendFloat32(g.ty + g.b * length);
    }
    if (debugBuffer->isOutRange()) {
        if (debugBuffer->getCapacity() >= 4 && debugBuffer->getBuffer()) {
            // Overwrites the leading count with 0, so a reader finds no bones instead of a list
            // cut short.
            const float zero = 0;
            std::copy_n(reinterpret_cast<const uint8_t*>(&zero), 4, debugBuffer->getBuffer());
        }
        kestrel::writeLog("Dragonbones debug data is too large,debug buffer has no space to put in it!!!!!!!!!!");
        kestrel::writeLog("You can adjust MAX_DEBUG_BUFFER_SIZE in MiddlewareMacro");
    }
}

// parentOpacity is the product of the slot alphas above this armature, from 0 to 1. The manager
// and the node are used unchecked because dbRender has tested both.
void CCArmatureDisplay::traverseArmature(Armature* target, float parentOpacity) {
    MeshBuffer* mesh = MiddlewareManager::existingInstance()->acquireMeshBuffer(VertexFormat5);
    if (!mesh) return;
    kestrel::middleware::IOBuffer& vb = mesh->getVB();
    kestrel::middleware::IOBuffer& ib = mesh->getIB();
    const Mat4 nodeWorld = nodeProxy->getWorldMatrix();
    const float nodeAlpha = nodeProxy->getRealOpacity() / 255.0f;
    static Mat4 batchMatrix;

    auto visitChild = [&](Armature* child, uint8_t alpha) { traverseArmature(child, alpha * parentOpacity / 255.0f); };
    forEachDrawnSlot(target->getSlots(), visitChild, [&](const DrawnSlot& drawn) {
        CCSlot* slot = drawn.slot;
        currentTextureId = drawn.textureId;
        const int32_t vertexCount = drawn.vertexCount;
        const int32_t indexCount = drawn.indexCount;
        // Reserving comes before any cursor is read, as it may switch to another pair of buffers.
        // The open segment names the earlier pair, so a switch forces a new segment even for the
        // same texture and blend mode.
        const MeshBuffer::Reservation room = mesh->reserve(uint32_t(vertexCount), uint32_t(indexCount));
        if (!room.reserved) return;  // logged by the mesh buffer
        const int32_t blendMode = int32_t(slot->getBlendMode());
        if (previousTextureId != currentTextureId || previousBlendMode != blendMode || room.switched) {
            openSegment(slot, drawn.native);
        }

        const kestrel::Color4B& c = slot->getColor();
        // Slot alpha 128 below a parent slot of alpha 128, on an opaque node, gives 128 * 0.502 =
        // 64.25, stored as 64. With premultiplied alpha a red of 200 is scaled by 64.25 / 255 and
        // becomes 50.
        const float alpha = c.a * nodeAlpha * parentOpacity;
        const float multiplier = premultipliedAlpha ? alpha / 255.0f : 1.0f;
        const kestrel::Color4B color(truncatedByte(c.r * nodeColor[0] * multiplier),
                                     truncatedByte(c.g * nodeColor[1] * multiplier),
                                     truncatedByte(c.b * nodeColor[2] * multiplier), truncatedByte(alpha));
        const Mat4* matrix = &slot->getWorldMatrix();
        if (batch) {
            Mat4::product(nodeWorld, slot->getWorldMatrix(), batchMatrix);
            matrix = &batchMatrix;
        }
        placeSlotVertices(*slot, matrix->m, color);
        const SlotVertex* world = slot->getWorldVertices();
        // Taken before the append, this is the number of vertices already in the buffer. Slot
        // indices count from 0, so with 40 vertices ahead 0, 1, 2 become 40, 41, 42; at offset 0
        // they can be copied as they are.
        const uint32_t vertexOffset = vb.getWriteCursor() / BytesPerVertex;
        vb.appendBytes(world, uint32_t(vertexCount) * BytesPerVertex);
        const uint16_t* indices = slot->getIndices();
        if (vertexOffset != 0) {
            for (int32_t j = 0; j < indexCount; ++j) ib.appendUint16(uint16_t(vertexOffset + indices[j]));
        } else {
            ib.appendBytes(indices, uint32_t(indexCount) * 2);
        }
        segmentIndexCount += indexCount;
    });
}

void CCArmatureDisplay::openSegment(CCSlot* slot, void* nativeTexture) {
    if (segmentStart != -1) assembler->setIARange(size_t(segmentCount - 1), segmentStart, segmentIndexCount);
    const int32_t blendMode = int32_t(slot->getBlendMode());
    applySegmentEffect(*assembler, *effect, size_t(segmentCount), batch, premultipliedAlpha, slot->getBlendMode(),
                       static_cast<kestrel::renderer::Texture2D*>(nativeTexture));
    MeshBuffer* mesh = MiddlewareManager::existingInstance()->acquireMeshBuffer(VertexFormat5);
    // The cursor is in bytes and an index takes 2, so 600 gives start 300. It must be read before
    // the slot's own indices are appended.
    segmentStart = int32_t(mesh->getIB().getWriteCursor() / 2);
    assembler->updateIABuffer(size_t(segmentCount), mesh->getCurrentVertexBuffer(), mesh->getCurrentIndexBuffer());
    previousBlendMode = blendMode;
    previousTextureId = currentTextureId;
    segmentIndexCount = 0;
    segmentCount += 1;
}

// Climbs from an armature to the slot showing it and on to that slot's armature until one has no
// parent. If that one's proxy is of another type, this display is returned.
CCArmatureDisplay* CCArmatureDisplay::getRootDisplay() {
    if (!armature || !armature->getParent()) return this;
    Armature* current = armature->getParent()->getArmature();
    while (current && current->getParent()) current = current->getParent()->getArmature();
    if (!current) return this;
    auto* root = dynamic_cast<CCArmatureDisplay*>(current->getProxy());
    return root ? root : this;
}

// Applies the world matrix of the slot showing this armature, refreshed first; the translation
// sits in m[12] and m[13]. With scale 2 and translation (10, 0), the point (3, 4) becomes (16, 8).
// The cast relies on CCFactory::makeSlot making CCSlot objects.
kestrel::Vec2 CCArmatureDisplay::convertToRootSpace(const kestrel::Vec2& point) const {
    if (!armature || !armature->getParent()) return point;
    auto* slot = static_cast<CCSlot*>(armature->getParent());
    slot->updateWorldMatrix();
    const float* m = slot->getWorldMatrix().m;
    return kestrel::Vec2(m[0] * point.x + m[4] * point.y + m[12], m[1] * point.x + m[5] * point.y + m[13]);
}

} // namespace dragonBones
