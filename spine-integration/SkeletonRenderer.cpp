/*
 * Draws a posed skeleton on a script node. The init methods take a skeleton from files, given
 * objects or stored data, record what this renderer owns, and end in initialize, which poses the
 * skeleton and schedules the renderer. Each render walks the slots, writes their vertices and
 * indices into the shared mesh buffers, and gives the node's assembler one segment per run of
 * slots that share texture, blend mode and buffer. A set of all live renderers is consulted before
 * a skeleton or its data is claimed or freed, so that the others let go first.
 */
#include "spine-integration/SkeletonRenderer.h"

#include "core/Log.h"
#include "middleware/IOBuffer.h"
#include "middleware/MeshBuffer.h"
#include "middleware/NodeBinding.h"
#include "middleware/TypedArray.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "spine-integration/AttachUtil.h"
#include "spine-integration/SegmentEffect.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "spine-integration/SlotWalk.h"
#include "spine-integration/VertexEffectDelegate.h"
#include "spine-runtime/spine.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <typeinfo>
#include <unordered_set>

namespace spine {

using kestrel::middleware::IOBuffer;
using kestrel::middleware::MeshBuffer;
using kestrel::middleware::MiddlewareManager;

namespace {

// Swaps one counted reference for another; a null value just clears the field. The early return
// matters: dropping first could free an object that is being set again.
template <typename T>
void keep(T*& field, T* value) {
    if (field == value) return;
    if (field) field->dropReference();
    field = value;
    if (field) field->addReference();
}

// Cuts the fraction off, so 127.9 gives 127. The step through int32_t makes 256 wrap to 0, where
// converting an out-of-range float straight to a byte would be undefined.
uint8_t colourByte(float value) {
    return uint8_t(int32_t(value));
}

// A name as the runtime takes it: an empty text stands for no name.
String optionalName(const char* name) {
    return name && *name ? String(name) : String();
}

// Every live renderer: which of them holds a skeleton, and what it owns, is
// asked before a skeleton or data changes hands or is freed.
std::unordered_set<SkeletonRenderer*>& liveRenderers() {
    // Not destroyed at exit, so renderers that go late can still take themselves out.
    static auto* renderers = new std::unordered_set<SkeletonRenderer*>();
    return *renderers;
}

} // namespace

SkeletonRenderer::SkeletonRenderer() {
    // The extension has to be in place before the runtime allocates anything. The other
    // constructors delegate to this one, so they get it, and the registration, before their init
    // call.
    installEngineExtension();
    liveRenderers().insert(this);
}

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
    : SkeletonRenderer() {
    initWithJsonFile(skeletonDataFile, atlasFile, scale);
}

SkeletonRenderer::SkeletonRenderer(const std::string& skeletonDataFile, Atlas* atlasValue, float scale)
    : SkeletonRenderer() {
    initWithJsonFile(skeletonDataFile, atlasValue, scale);
}

SkeletonRenderer::SkeletonRenderer(Skeleton* skeletonValue, bool ownsSkeletonValue, bool ownsSkeletonData,
                                   bool ownsAtlasValue)
    : SkeletonRenderer() {
    initWithSkeleton(skeletonValue, ownsSkeletonValue, ownsSkeletonData, ownsAtlasValue);
}

SkeletonRenderer::SkeletonRenderer(SkeletonData* skeletonData, bool ownsSkeletonData) : SkeletonRenderer() {
    initFromData(skeletonData, ownsSkeletonData);
}

SkeletonRenderer::~SkeletonRenderer() {
    // Taken out first, so that no walk over the live renderers started by the releases below
    // reaches a half-destroyed one.
    liveRenderers().erase(this);
    keep(effectDelegate, static_cast<VertexEffectDelegate*>(nullptr));
    SkeletonRenderer::releaseSkeleton();
    delete debugBuffer;
    debugBuffer = nullptr;
    keep(attachUtil, static_cast<AttachUtilBase*>(nullptr));
    kestrel::middleware::rebindNode(nodeProxy, nullptr);
    keep(effect, static_cast<kestrel::renderer::Effect*>(nullptr));
    // debugBuffer is already null here, so this only takes the renderer off the schedule.
    stopSchedule();
}

// Frees what the renderer owns, returns what it borrowed and leaves it empty, ready for another
// init. With nothing held it does no harm, so the init methods call it freely.
void SkeletonRenderer::releaseSkeleton() {
    Skeleton* const held = skeleton;
    SkeletonData* const data = held ? held->getData() : nullptr;
    const bool freesSkeleton = ownsSkeleton && held;
    bool freesData = ownsData && data;
    skeleton = nullptr;  // the walks below pass this renderer by
    if (freesSkeleton) {
        // A renderer that owns the data under the skeleton but not the
        // skeleton hands the data to this one, which frees it after the skeleton.
        for (SkeletonRenderer* other : liveRenderers()) {
            // Say A owns the skeleton and B, showing the same one, owns its data. A takes the data
            // over and clears B's flag, so that the data is deleted once, and after the skeleton.
            if (other != this && other->skeleton == held && other->ownsData) {
                other->ownsData = false;
                freesData = true;
            }
        }
    }
    // The other users let go before anything is deleted, because finding them reads their
    // skeletons' data pointers.
    if (freesSkeleton || freesData) letGoOfUsers(this, freesSkeleton ? held : nullptr, freesData ? data : nullptr);
    // The skeleton goes before the data it was made over.
    if (freesSkeleton) delete held;
    if (freesData) delete data;
    // The atlas goes after the data that was read with it. The pointer is cleared below even when
    // the atlas belongs to someone else.
    if (ownsAtlas) delete atlas;
    atlas = nullptr;
    delete attachmentLoader;
    attachmentLoader = nullptr;
    ownsSkeleton = ownsData = ownsAtlas = false;
    // Comes after the skeleton is gone, as giving back the last reference frees the stored data
    // under it. Renderers without a stored entry pass null, which is ignored.
    SkeletonDataMgr::releaseRendererReference(uuid, dataEntry);
    dataEntry = nullptr;
    uuid.clear();
    delete clipper;
    clipper = nullptr;
}

// Sets only the ownership of the data; the callers set ownsSkeleton themselves.
void SkeletonRenderer::createSkeleton(SkeletonData* data, bool ownsSkeletonData) {
    skeleton = new Skeleton(data);
    ownsData = ownsSkeletonData;
}

bool SkeletonRenderer::readSkeleton(const std::string& file, Atlas* atlasValue, float scale, bool binary) {
    // The renderer keeps the loader until releaseSkeleton, which must have run before this call,
    // or the previous loader would be lost.
    attachmentLoader = new EngineAtlasAttachmentLoader(atlasValue);
    SkeletonData* data = nullptr;
    if (binary) {
        SkeletonBinary reader(attachmentLoader);
        reader.setScale(scale);
        data = reader.readSkeletonDataFile(String(file));
        if (!data) kestrel::writeLog("Spine: cannot read %s: %s", file.c_str(), reader.getError().str().c_str());
    } else {
        SkeletonJson reader(attachmentLoader);
        reader.setScale(scale);
        data = reader.readSkeletonDataFile(String(file));
        if (!data) kestrel::writeLog("Spine: cannot read %s: %s", file.c_str(), reader.getError().str().c_str());
    }
    // After a failed read the renderer has no skeleton. The callers go on to initialize all the
    // same, and render then only resets the assembler.
    if (!data) return false;
    ownsSkeleton = true;
    createSkeleton(data, true);
    return true;
}

void SkeletonRenderer::initWithFiles(const std::string& skeletonDataFile, const std::string& atlasFile, float scale,
                                     bool binary) {
    releaseSkeleton();
    atlas = new Atlas(String(atlasFile), EngineTextureLoader::shared(), true);
    ownsAtlas = true;
    readSkeleton(skeletonDataFile, atlas, scale, binary);
    initialize();
}

void SkeletonRenderer::initWithFiles(const std::string& skeletonDataFile, Atlas* atlasValue, float scale, bool binary) {
    // The atlas given may be the one this renderer owns: it stays, and stays owned.
    const bool keepsAtlas = atlasValue != nullptr && atlasValue == atlas && ownsAtlas;
    // Hides the atlas from releaseSkeleton, which would delete it. That call also clears the
    // pointer and the flag, so both are set again afterwards; an atlas from outside stays the
    // caller's.
    if (keepsAtlas) ownsAtlas = false;
    releaseSkeleton();
    atlas = atlasValue;
    ownsAtlas = keepsAtlas;
    readSkeleton(skeletonDataFile, atlas, scale, binary);
    initialize();
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                        float scale) {
    initWithFiles(skeletonDataFile, atlasFile, scale, false);
}

void SkeletonRenderer::initWithJsonFile(const std::string& skeletonDataFile, Atlas* atlasValue, float scale) {
    initWithFiles(skeletonDataFile, atlasValue, scale, false);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                          float scale) {
    initWithFiles(skeletonDataFile, atlasFile, scale, true);
}

void SkeletonRenderer::initWithBinaryFile(const std::string& skeletonDataFile, Atlas* atlasValue, float scale) {
    initWithFiles(skeletonDataFile, atlasValue, scale, true);
}

// Returns the reason why a claim of ownership cannot be granted, or null when it can. Showing a
// skeleton without owning it is not refused; a second owner is, since both would free the same
// object. This renderer itself is passed over, so it may claim again what it already has.
const char* SkeletonRenderer::claimRefusal(Skeleton* skeletonValue, bool ownsSkeletonValue,
                                           bool ownsSkeletonData) const {
    if (!skeletonValue) return nullptr;
    const SkeletonData* data = skeletonValue->getData();
    for (const SkeletonRenderer* other : liveRenderers()) {
        if (other == this || !other->skeleton) continue;
        if (ownsSkeletonValue && other->skeleton == skeletonValue && other->ownsSkeleton)
            return "the skeleton belongs to another renderer";
        if (ownsSkeletonData && other->ownsData && other->skeleton->getData() == data)
            return "its skeleton data belongs to another renderer";
    }
    // Data in a live entry is deleted by that entry, so no renderer may own it as well.
    if (ownsSkeletonData && SkeletonDataInfo::holdsData(data))
        return "its skeleton data is held by the skeleton data manager";
    return nullptr;
}

void SkeletonRenderer::letGoOfUsers(const SkeletonRenderer* except, const Skeleton* freedSkeleton,
                                    const SkeletonData* freedData) {
    // Matches renderers that show the freed skeleton itself or another one made over the freed
    // data. A null freedSkeleton matches nobody, because renderers without a skeleton are ruled
    // out first.
    const auto uses = [&](const SkeletonRenderer* renderer) {
        return renderer != except && renderer->skeleton &&
               (renderer->skeleton == freedSkeleton || (freedData && renderer->skeleton->getData() == freedData));
    };
    // Letting go can free more (an owner frees its own skeleton, a listener
    // runs script): the renderers are gathered first, and each is asked again.
    std::vector<SkeletonRenderer*> users;
    for (SkeletonRenderer* renderer : liveRenderers())
        if (uses(renderer)) users.push_back(renderer);
    // The lookup in the live set has to come before uses(), which reads through the pointer: an
    // earlier letGo may have destroyed this renderer.
    for (SkeletonRenderer* user : users)
        if (liveRenderers().count(user) && uses(user)) user->letGo();
}

// Releases everything, including a skeleton this renderer owns over data that is about to go. It
// stays scheduled and draws nothing until it is initialised again.
void SkeletonRenderer::letGo() {
    kestrel::writeLog("Spine: the skeleton this renderer drew was freed by its owner");
    releaseSkeleton();
}

// Called by a stored entry before it deletes its data. No renderer is exempt here.
void SkeletonRenderer::letGoOfData(const SkeletonData* data) {
    if (data) letGoOfUsers(nullptr, nullptr, data);
}

// A refused call changes nothing: the renderer goes on with the skeleton it had.
void SkeletonRenderer::initWithSkeleton(Skeleton* skeletonValue, bool ownsSkeletonValue, bool ownsSkeletonData,
                                        bool ownsAtlasValue) {
    if (const char* refusal = claimRefusal(skeletonValue, ownsSkeletonValue, ownsSkeletonData)) {
        kestrel::writeLog("Spine: initWithSkeleton refused: %s", refusal);
        return;
    }
    // Given its own skeleton again, the renderer keeps it and what it stands on.
    if (skeletonValue == nullptr || skeletonValue != skeleton) releaseSkeleton();
    // The flags are replaced, not merged: given its own skeleton again with ownsSkeletonValue
    // false, the renderer will no longer free it.
    skeleton = skeletonValue;
    ownsSkeleton = ownsSkeletonValue;
    ownsData = ownsSkeletonData;
    ownsAtlas = ownsAtlasValue;
    initialize();
}

void SkeletonRenderer::initFromData(SkeletonData* skeletonData, bool ownsSkeletonData) {
    if (skeletonData != nullptr && skeleton != nullptr && skeleton->getData() == skeletonData) {
        // A new skeleton over the same data: the data, its atlas and its stored
        // entry stay as they are held; only the skeleton is made again.
        const bool keptData = ownsData, keptAtlas = ownsAtlas;
        Atlas* const atlasValue = atlas;
        SkeletonDataInfo* const entry = dataEntry;
        const std::string entryUuid = uuid;
        // With the flags and the entry cleared, releaseSkeleton frees the skeleton but neither its
        // data nor the atlas, and gives no reference back. The saved values are restored after it;
        // the ownsSkeletonData argument plays no part in this branch.
        ownsData = ownsAtlas = false;
        dataEntry = nullptr;
        releaseSkeleton();
        atlas = atlasValue;
        ownsAtlas = keptAtlas;
        dataEntry = entry;
        uuid = entryUuid;
        ownsSkeleton = true;
        createSkeleton(skeletonData, keptData);
        initialize();
        return;
    }
    releaseSkeleton();
    // Null data is allowed and just leaves the renderer empty.
    if (skeletonData) {
        ownsSkeleton = true;
        createSkeleton(skeletonData, ownsSkeletonData);
    }
    initialize();
}

void SkeletonRenderer::initWithUUID(const std::string& value) {
    // The new reference is taken before the old one goes, so that initialising
    // again with the same uuid cannot free the data in between.
    SkeletonDataInfo* entry = SkeletonDataMgr::getInstance()->retainForRenderer(value);
    releaseSkeleton();
    if (!entry) {
        kestrel::writeLog("Spine: no skeleton data stored for %s", value.c_str());
    } else {
        ownsSkeleton = true;
        dataEntry = entry;
        uuid = value;
        // The data belongs to the stored entry, so it is not owned here; the reference in
        // dataEntry keeps it alive until releaseSkeleton.
        createSkeleton(entry->data, false);
    }
    initialize();
}

// Puts the skeleton into its setup pose and computes the world transforms at once, so that bones
// and the bounding box can be asked for before the first update or render.
void SkeletonRenderer::initialize() {
    if (!clipper) clipper = new SkeletonClipping();
    if (skeleton) {
        skeleton->setToSetupPose();
        skeleton->updateWorldTransform();
    }
    beginSchedule();
}

void SkeletonRenderer::beginSchedule() {
    MiddlewareManager::getInstance()->addMiddleware(this);
}

void SkeletonRenderer::stopSchedule() {
    // existingInstance avoids creating a manager just to leave it, for instance when a renderer is
    // destroyed during shutdown.
    if (auto* manager = MiddlewareManager::existingInstance()) manager->removeMiddleware(this);
    if (debugBuffer) {
        debugBuffer->reset();
        // Zero is the code that ends the debug records, so a cleared buffer reads as empty.
        if (debugBuffer->getBuffer()) std::memset(debugBuffer->getBuffer(), 0, debugBuffer->getCapacity());
    }
}

uint32_t SkeletonRenderer::getVisitOrder() {
    return nodeProxy ? uint32_t(nodeProxy->getRenderOrder()) : 0;
}

// Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. The alpha lasts only until the next drawn frame,
// where render replaces it with the node's real opacity.
void SkeletonRenderer::setColor(const kestrel::Color4B& color) {
    nodeColor[0] = color.r / 255.0f;
    nodeColor[1] = color.g / 255.0f;
    nodeColor[2] = color.b / 255.0f;
    nodeColor[3] = color.a / 255.0f;
}

void SkeletonRenderer::setSlotsRange(int32_t start, int32_t end) {
    startSlotIndex = start;
    endSlotIndex = end;
}

void SkeletonRenderer::bindNodeProxy(kestrel::renderer::NodeProxy* node) {
    kestrel::middleware::rebindNode(nodeProxy, node);
}

void SkeletonRenderer::setEffect(kestrel::renderer::Effect* value) {
    keep(effect, value);
}

void SkeletonRenderer::setAttachUtil(AttachUtilBase* value) {
    keep(attachUtil, value);
}

void SkeletonRenderer::setVertexEffectDelegate(VertexEffectDelegate* value) {
    keep(effectDelegate, value);
}

Bone* SkeletonRenderer::findBone(const std::string& name) const {
    return skeleton ? skeleton->findBone(String(name)) : nullptr;
}

Slot* SkeletonRenderer::findSlot(const std::string& name) const {
    return skeleton ? skeleton->findSlot(String(name)) : nullptr;
}

Attachment* SkeletonRenderer::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
    return skeleton ? skeleton->getAttachment(String(slotName), String(attachmentName)) : nullptr;
}

bool SkeletonRenderer::setAttachment(const std::string& slotName, const std::string& attachmentName) {
    return setAttachment(slotName, attachmentName.c_str());
}

// An empty or null attachment name is passed on as no name. The result is true whatever happened,
// even without a skeleton, so it says nothing about success.
bool SkeletonRenderer::setAttachment(const std::string& slotName, const char* attachmentName) {
    if (skeleton) skeleton->setAttachment(String(slotName), optionalName(attachmentName));
    return true;
}

void SkeletonRenderer::setSkin(const std::string& skinName) {
    setSkin(skinName.c_str());
}

void SkeletonRenderer::setSkin(const char* skinName) {
    if (!skeleton) return;
    skeleton->setSkin(optionalName(skinName));
    // Resetting the slots makes them take their setup attachments from the new skin; attachments
    // chosen earlier with setAttachment are lost by it.
    skeleton->setSlotsToSetupPose();
}

void SkeletonRenderer::setToSetupPose() {
    if (skeleton) skeleton->setToSetupPose();
}

void SkeletonRenderer::setBonesToSetupPose() {
    if (skeleton) skeleton->setBonesToSetupPose();
}

void SkeletonRenderer::setSlotsToSetupPose() {
    if (skeleton) skeleton->setSlotsToSetupPose();
}

void SkeletonRenderer::updateWorldTransform() {
    if (skeleton) skeleton->updateWorldTransform();
}

// Spans the vertices of the region and mesh attachments now shown, as the bones place them and
// without the node's transform. Points from (-10, 0) to (30, 50) give a rectangle at (-10, 0) of
// size 40 by 50. Clipping and slot alpha are not considered.
kestrel::Rect SkeletonRenderer::getBoundingBox() {
    // One buffer serves all renderers and is overwritten for each slot, so its contents hold only
    // until the next slot is computed.
    static IOBuffer* scratchBuffer = new IOBuffer(1024);
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    if (skeleton) {
        for (Slot* slot : skeleton->getSlots()) {
            Attachment* attachment = slot->getAttachment();
            if (!attachment) continue;
            size_t count = 0;
            if (typeid(*attachment) == typeid(RegionAttachment)) {
                count = 8;
                // Four corners of two floats take 32 bytes.
                scratchBuffer->reserveSpace(32, false);
                static_cast<RegionAttachment*>(attachment)
                    ->computeWorldVertices(slot->getBone(), reinterpret_cast<float*>(scratchBuffer->getBuffer()), 0, 2);
            } else if (typeid(*attachment) == typeid(MeshAttachment)) {
                auto* mesh = static_cast<MeshAttachment*>(attachment);
                count = mesh->getUsableWorldVerticesLength();
                scratchBuffer->reserveSpace(uint32_t(count * 4), false);
                mesh->computeWorldVertices(*slot, 0, count, reinterpret_cast<float*>(scratchBuffer->getBuffer()), 0, 2);
            } else {
                continue;
            }
            // Read after reserveSpace, which may have moved the storage.
            const float* v = reinterpret_cast<const float*>(scratchBuffer->getBuffer());
            for (size_t i = 0; i + 1 < count; i += 2) {
                minX = std::min(minX, v[i]);
                maxX = std::max(maxX, v[i]);
                minY = std::min(minY, v[i + 1]);
                maxY = std::max(maxY, v[i + 1]);
            }
        }
    }
    // The start value is still there when no vertex was seen; subtracting the start values would
    // give a meaningless size.
    if (minX == FLT_MAX) return kestrel::Rect(0, 0, 0, 0);
    return kestrel::Rect(minX, minY, maxX - minX, maxY - minY);
}

void SkeletonRenderer::render(float) {
    if (!nodeProxy || !effect) return;
    auto* assembler = dynamic_cast<kestrel::renderer::CustomAssembler*>(nodeProxy->getAssembler());
    if (!assembler) return;
    // Done before the checks on skeleton and alpha, so a renderer that stops drawing also loses
    // the segments of its last frame.
    assembler->reset();
    // Batched vertices are moved into world space below and must not be transformed by the node a
    // second time.
    assembler->setUseModel(!batch);
    MiddlewareManager* manager = MiddlewareManager::getInstance();
    if (!skeleton || !manager->isRendering()) return;
    nodeColor[3] = nodeProxy->getRealOpacity() / 255.0f;
    const Color& skeletonColor = skeleton->getColor();
    if (skeletonColor.a == 0) return;

    // Floats per vertex: position, texture coordinates and one packed colour make 5, or 20 bytes;
    // the dark colour for tinting makes 6, or 24 bytes.
    MeshBuffer* meshBuffer = manager->acquireMeshBuffer(useTint ? 6 : 5);
    if (!meshBuffer) return;
    IOBuffer& vb = meshBuffer->getVB();
    IOBuffer& ib = meshBuffer->getIB();
    const uint32_t vertexBytes = useTint ? 24 : 20;
    const size_t strideFloats = vertexBytes / 4;
    const kestrel::Mat4 world = nodeProxy->getWorldMatrix();

    const bool debugging = debugSlots || debugMesh || debugBones;
    if (debugging && !debugBuffer)
        debugBuffer = new kestrel::middleware::IOTypedArray(kestrel::middleware::TypedArrayType::Float32,
                                                            MaxDebugBufferSize, false);
    // A fresh frame of records whenever the buffer exists: with debugging off
    // the array holds only the end code instead of growing by one per frame.
    if (debugBuffer) debugBuffer->reset();

    VertexEffect* vertexEffect = effectDelegate ? effectDelegate->getVertexEffect() : nullptr;
    // Paired with end() after the walk, so no return may be put between the two. The returns
    // inside the lambda only leave one slot.
    if (vertexEffect) vertexEffect->begin(*skeleton);

    // These start values match no slot, so the first one drawn opens a segment.
    int32_t previousBlendMode = -1;
    int64_t previousTextureID = -1;
    int32_t segmentStart = -1;
    int32_t segmentIndexCount = 0;
    size_t segmentCount = 0;

    SlotWalkSettings settings;
    settings.startSlotIndex = startSlotIndex;
    settings.endSlotIndex = endSlotIndex;
    std::copy(nodeColor, nodeColor + 4, settings.tint);
    settings.premultipliedAlpha = premultipliedAlpha;

    // Debug records show the unclipped template, also of slots their alpha hides.
    WalkedSlotFunction recordDebugShapes;
    if (debugBuffer && (debugSlots || debugMesh))
        recordDebugShapes = [&](const WalkedSlot& walked) {
            if (walked.isRegion && debugSlots) {
                // A record is a kind, a count of floats, then the floats: 1 for a region, 2 for a
                // mesh, 3 for bones. A lone 0 ends the list.
                debugBuffer->appendFloat32(1);
                debugBuffer->appendFloat32(8);
                for (size_t i = 0; i < 8; ++i) debugBuffer->appendFloat32(walked.positions[i]);
            }
            if (!walked.isRegion && debugMesh) {
                debugBuffer->appendFloat32(2);
                // The triangles are written out corner by corner, so two triangles with 6 indices
                // give 12 floats, shared corners repeated.
                debugBuffer->appendFloat32(float(walked.indexCount * 2));
                for (size_t i = 0; i < walked.indexCount; ++i) {
                    const unsigned short vertex = walked.indices[i];
                    debugBuffer->appendFloat32(walked.positions[vertex * 2]);
                    debugBuffer->appendFloat32(walked.positions[vertex * 2 + 1]);
                }
            }
        };

    walkSlots(*skeleton, *clipper, scratch, settings, recordDebugShapes, [&](const WalkedSlot& walked) {
        const size_t vertexCount = walked.vertexCount;
        const size_t indexCount = walked.indexCount;
        const MeshBuffer::Reservation reservation = meshBuffer->reserve(uint32_t(vertexCount), uint32_t(indexCount));
        // Without room this slot is skipped and the walk goes on with the next.
        if (!reservation.reserved) return;
        const Triangles& triangles = walked.templateVertices->triangles;
        const float* light = walked.light;
        const float* dark = walked.dark;
        // The write positions have to be taken after reserve, which may have switched to another
        // buffer.
        auto* vertices = reinterpret_cast<float*>(vb.getCurrentBuffer());
        auto* indices = reinterpret_cast<unsigned short*>(ib.getCurrentBuffer());
        for (size_t i = 0; i < vertexCount; ++i) {
            float* v = vertices + i * strideFloats;
            float x = walked.positions[i * 2], y = walked.positions[i * 2 + 1];
            // The walk supplies texture coordinates of its own when the template's do not apply;
            // otherwise vertex i uses those of the template.
            float u = walked.uvs ? walked.uvs[i * 2] : triangles.verts[i].u;
            float w = walked.uvs ? walked.uvs[i * 2 + 1] : triangles.verts[i].v;
            // The light colour fills bytes 16 to 19 of a vertex, the dark one, when tinting, bytes
            // 20 to 23.
            uint8_t* colour = reinterpret_cast<uint8_t*>(v + 4);
            if (vertexEffect) {
                // The walk gives colours from 0 to 255 while the effect works from 0 to 1, so they
                // are scaled there and back. The effect changes local copies, leaving the walked
                // slot intact for its other vertices.
                Color lightColor(light[0] / 255, light[1] / 255, light[2] / 255, light[3] / 255);
                Color darkColor = useTint ? Color(dark[0] / 255, dark[1] / 255, dark[2] / 255, dark[3] / 255)
                                          : Color(0, 0, 0, 0);
                vertexEffect->transform(x, y, u, w, lightColor, darkColor);
                colour[0] = colourByte(lightColor.r * 255);
                colour[1] = colourByte(lightColor.g * 255);
                colour[2] = colourByte(lightColor.b * 255);
                colour[3] = colourByte(lightColor.a * 255);
                if (useTint) {
                    colour[4] = colourByte(darkColor.r * 255);
                    colour[5] = colourByte(darkColor.g * 255);
                    colour[6] = colourByte(darkColor.b * 255);
                    // The dark alpha comes from the slot, not from the effect, so an effect cannot
                    // change it.
                    colour[7] = colourByte(dark[3]);
                }
            } else {
                for (int c = 0; c < 4; ++c) colour[c] = colourByte(light[c]);
                if (useTint)
                    for (int c = 0; c < 4; ++c) colour[4 + c] = colourByte(dark[c]);
            }
            v[0] = x;
            v[1] = y;
            v[2] = u;
            v[3] = w;
        }
        std::memcpy(indices, walked.indices, indexCount * 2);

        kestrel::middleware::Texture2D* texture = walked.templateVertices->texture;
        const int32_t blendMode = int32_t(walked.slot->getData().getBlendMode());
        // A segment is one draw with one texture, blend mode and buffer, so a change in any of
        // them starts a new one. Three slots of 6 indices with textures A, A, B and equal blend
        // modes give a segment from index 0 with 12 indices and one from 12 with 6.
        if (previousTextureID != int64_t(walked.textureHandle) || previousBlendMode != blendMode ||
            reservation.switched) {
            // Closes the previous segment, whose length is known only now; segmentCount already
            // points at the next.
            if (segmentStart != -1) assembler->setIARange(segmentCount - 1, segmentStart, segmentIndexCount);
            updateSegmentEffect(*assembler, segmentCount, *effect, texture, blendMode, batch, useTint,
                                premultipliedAlpha);
            // The cursor counts bytes and an index takes 2, so a cursor of 24 means index 12.
            segmentStart = int32_t(ib.getWriteCursor() / 2);
            assembler->updateIABuffer(segmentCount, meshBuffer->getCurrentVertexBuffer(),
                                      meshBuffer->getCurrentIndexBuffer());
            previousBlendMode = blendMode;
            previousTextureID = walked.textureHandle;
            segmentIndexCount = 0;
            ++segmentCount;
        }
        // The indices count from the slot's own first vertex and have to be shifted by the
        // vertices already in the buffer: a cursor of 80 bytes at 20 per vertex turns index 0 into
        // 4.
        const uint32_t vertexOffset = vb.getWriteCursor() / vertexBytes;
        if (batch) transformToWorld(vertices, vertexCount, strideFloats, world);
        if (vertexOffset != 0)
            for (size_t i = 0; i < indexCount; ++i) indices[i] = uint16_t(indices[i] + vertexOffset);
        // The cursors move last, because the segment start and the vertex offset above are read
        // from them.
        vb.setWriteCursor(vb.getWriteCursor() + uint32_t(vertexCount) * vertexBytes);
        ib.setWriteCursor(ib.getWriteCursor() + uint32_t(indexCount) * 2);
        segmentIndexCount += int32_t(indexCount);
    });
    if (vertexEffect) vertexEffect->end();
    // The walk closes a segment only when the next one opens, so the last is closed here; with no
    // slot drawn there is none.
    if (segmentStart != -1) assembler->setIARange(segmentCount - 1, segmentStart, segmentIndexCount);

    if (debugBuffer && debugBones) {
        auto& bones = skeleton->getBones();
        debugBuffer->appendFloat32(3);
        debugBuffer->appendFloat32(float(bones.size() * 4));
        // Each bone gives its origin and its tip, which lies its length along the bone's own x
        // axis. A bone at (5, 5) with length 10, a = 0 and c = 1 ends at (5, 15).
        for (Bone* bone : bones) {
            const float length = bone->getData().getLength();
            debugBuffer->appendFloat32(bone->getWorldX());
            debugBuffer->appendFloat32(bone->getWorldY());
            debugBuffer->appendFloat32(bone->getWorldX() + length * bone->getA());
            debugBuffer->appendFloat32(bone->getWorldY() + length * bone->getC());
        }
    }
    if (debugBuffer) {
        // After an overflow all records are dropped, so a reader finds just the end code instead
        // of a list cut off in the middle.
        if (debugBuffer->isOutRange()) {
            debugBuffer->reset();
            kestrel::writeLog("Spine debug data is too large, debug buffer has no space to put in it!!!!!!!!!!");
            kestrel::writeLog("You can adjust MAX_DEBUG_BUFFER_SIZE macro");
        }
        debugBuffer->appendFloat32(0);
    }
    // Attached nodes follow the bones of the pose just drawn. Frames that returned earlier, for
    // example with zero alpha, do not move them.
    if (attachUtil) {
        if (auto* realTime = dynamic_cast<RealTimeAttachUtil*>(attachUtil))
            realTime->updateAttachedNodes(nodeProxy, skeleton);
    }
}

} // namespace spine
