/*
 * Turns the geometry committed during a walk into draw models for the scene. beginBatch opens the
 * walk, the commits gather geometry under a current effect, matrix and culling mask, and endBatch
 * emits what is left and uploads the staging buffers. Pending work is either an index range in the
 * current staging buffer or, for custom assemblers, pendingInput; a change of commit mode flushes
 * the former kind first, which keeps the draw order. Draws are built from the batcher's members,
 * so a flush has to come before those members change.
 */
#include "render/batch/ModelBatcher.h"

#include "render/assembler/Assembler.h"
#include "render/assembler/CustomAssembler.h"
#include "render/batch/StencilManager.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"
#include "render/scene/Effect.h"
#include "render/scene/Scene.h"
#include "render/tree/NodeProxy.h"

#include <algorithm>

namespace kestrel::renderer {
namespace {

constexpr uint32_t kInitialVertices = 16384;
constexpr uint32_t kInitialIndices = 24576;

bool sameHash(const EffectVariant* a, const EffectVariant* b) {
    return a != nullptr && b != nullptr && a->getHash() == b->getHash();  // NaN never matches
}

// Custom inputs draw as one only with one material: the middleware's keys
// hold the texture and blend mode but little of the effect (a Spine renderer's
// effect adds nothing to its key), so equal keys over two effects would draw
// the second input with the first one's passes.
bool sameMaterial(const EffectVariant* a, const EffectVariant* b) {
    return sameHash(a, b) && a->getEffect() == b->getEffect();
}

} // namespace

BatchMeshBuffer::BatchMeshBuffer(ModelBatcher* owner, VertexFormat* vertexFormat)
    : format(vertexFormat), bytesPerVertex(vertexFormat ? vertexFormat->getBytes() : 0), batcher(owner) {
    // The staging store counts floats, hence the division by 4: at 20 bytes a vertex, 16384
    // vertices take 81920 floats.
    vertices.resize(size_t(bytesPerVertex) * kInitialVertices / 4);
    indices.resize(kInitialIndices);
    usePair(0);
}

BatchMeshBuffer::~BatchMeshBuffer() {
    releaseAllRetained(vertexBuffers);
    releaseAllRetained(indexBuffers);
}

// Makes a pair when number is one past the last, so callers may step up by one at most. Pairs made
// in earlier frames are reused.
void BatchMeshBuffer::usePair(size_t number) {
    pair = number;
    if (pair == vertexBuffers.size()) {
        DeviceGraphics* device = DeviceGraphics::getInstance();
        auto* vertexBuffer = new VertexBuffer();
        vertexBuffer->init(device, format, GL_DYNAMIC_DRAW, nullptr, 0, 0);
        vertexBuffers.push_back(vertexBuffer);
        auto* indexBuffer = new IndexBuffer();
        indexBuffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, nullptr, 0, 0);
        indexBuffers.push_back(indexBuffer);
    }
    currentVertexBuffer = vertexBuffers[pair];
    currentIndexBuffer = indexBuffers[pair];
}

bool BatchMeshBuffer::request(uint32_t vertexCount, uint32_t indexCount, Offsets& out) {
    // With this limit checked first, an accepted request is certain to fit into a fresh pair.
    if (vertexCount > MaxVertices) {
        KESTREL_RENDER_LOG("W", "Geometry of %u vertices refused: one buffer holds at most %u", vertexCount, MaxVertices);
        return false;
    }
    // The flush reads its range from the batcher's current buffer, so the pending draw must go out
    // before that pointer moves here.
    if (batcher->getCurrentBuffer() != this) {
        batcher->flushAssemblerBatch();
        batcher->setCurrentBuffer(this);
    }
    // Staging is written again from offset 0 for the next pair, so the old contents are uploaded
    // first, and the flush must still see the old pair's buffers. For example, 65000 vertices in
    // use plus 600 more make 65600, which is past 65535, so the 600 start the next pair.
    if (uint64_t(vertexOffset) + vertexCount > MaxVertices) {
        uploadData();
        batcher->flushAssemblerBatch();
        usePair(pair + 1);
        byteOffset = vertexOffset = indexOffset = indexStart = 0;
    }
    const size_t needed = size_t(byteOffset) + size_t(vertexCount) * bytesPerVertex;
    if (vertices.size() * 4 < needed) {
        // Capacity doubles until the request fits. The resize can move the storage, so data
        // pointers taken before a request must be fetched again after it.
        size_t capacity = std::max<size_t>(vertices.size(), 1);
        while (capacity * 4 < needed) capacity *= 2;
        vertices.resize(capacity);
    }
    if (indices.size() < size_t(indexOffset) + indexCount) {
        size_t capacity = std::max<size_t>(indices.size(), 1);
        while (capacity < size_t(indexOffset) + indexCount) capacity *= 2;
        indices.resize(capacity);
    }
    out.byteOffset = byteOffset;
    out.indexOffset = indexOffset;
    out.vertexOffset = vertexOffset;
    byteOffset = uint32_t(needed);
    indexOffset += indexCount;
    vertexOffset += vertexCount;
    dirty = true;
    return true;
}

// Uploads from the start of staging up to the current offsets, for the current pair; an index
// takes 2 bytes.
void BatchMeshBuffer::uploadData() {
    currentVertexBuffer->update(0, vertices.data(), byteOffset);
    currentIndexBuffer->update(0, indices.data(), size_t(indexOffset) * 2);
    dirty = false;
}

// Rewinds to the first pair; the GPU buffers and the grown staging arrays are kept for the next
// frame.
void BatchMeshBuffer::reset() {
    usePair(0);
    byteOffset = indexStart = indexOffset = vertexOffset = 0;
    dirty = false;
}

ModelBatcher::ModelBatcher(RenderFlow* renderFlow, Scene* frameScene)
    : flow(renderFlow), scene(frameScene), stencil(StencilManager::getInstance()) {
    for (int i = 0; i < 16; ++i) models.push_back(std::make_unique<DrawModel>());
}

ModelBatcher::~ModelBatcher() {
    releaseRetained(currentEffect);
    releaseRetained(node);
    // The scene was given raw pointers to models owned here, so it is emptied before they are
    // destroyed.
    if (scene) scene->clearModels();
}

// Buffers are keyed by the format's address, so two format objects with equal layouts still get
// separate buffers.
BatchMeshBuffer* ModelBatcher::getMeshBuffer(VertexFormat* format) {
    if (currentBuffer != nullptr && currentBuffer->getFormat() == format) {
        return currentBuffer;
    }
    auto found = buffers.find(format);
    if (found != buffers.end()) {
        return found->second.get();
    }
    auto made = std::make_unique<BatchMeshBuffer>(this, format);
    BatchMeshBuffer* buffer = made.get();
    buffers.emplace(format, std::move(made));
    return buffer;
}

void ModelBatcher::setCurrentEffect(EffectVariant* effect) {
    assignRetained(currentEffect, effect);
}

void ModelBatcher::setNode(NodeProxy* value) {
    assignRetained(node, value);
}

void ModelBatcher::setCommitMode(CommitMode mode) {
    if (mode == commitMode) {
        return;
    }
    // The flush runs under the old mode because each flush function returns at once when the mode
    // is not its own.
    if (commitMode == AssemblerMode) {
        flushAssemblerBatch();
    } else if (commitMode == CustomMode) {
        flushCustomBatch();
    }
    // Without a current effect, the next record or input with an effect has to start a batch of
    // its own.
    setCurrentEffect(nullptr);
    commitMode = mode;
}

void ModelBatcher::startBatch(NodeProxy* batchNode, EffectVariant* effect, const Mat4& matrix, bool model,
                              int32_t mask, CommitMode mode) {
    // Flushing comes first: the pending draw still needs the old node, effect, matrix and mask,
    // which are overwritten below.
    if (mode == AssemblerMode) {
        flushAssemblerBatch();
    } else {
        flushCustomBatch();
    }
    setNode(model ? batchNode : nullptr);
    setCurrentEffect(effect);
    modelMatrix = matrix;
    useModel = model;
    cullingMask = mask;
}

void ModelBatcher::commitAssembler(NodeProxy* assemblerNode, Assembler* assembler, int32_t mask) {
    setCommitMode(AssemblerMode);
    Mat4 matrix;
    if (assembler->isUseModel() && !assembler->isIgnoreWorldMatrix()) {
        if (const Mat4* own = assembler->getOwnWorldMatrix()) {
            matrix = *own;
        } else if (assemblerNode) {
            matrix = assemblerNode->getWorldMatrix();
        }
    }
    const bool opacityWanted = (assembler->isDirty(AssemblerDirty::Opacity) ||
                                (assemblerNode && (assemblerNode->getFlags() & NodeFlag::OpacityChanged) != 0)) &&
                               !assembler->isIgnoreOpacityFlag();
    const size_t records = assembler->getRecordCount();
    for (size_t i = 0; i < records; ++i) {
        // The hook runs before the effect is read, and also for a record that turns out to have no
        // effect and is skipped.
        assembler->prepareFill(i);
        EffectVariant* effect = assembler->getEffect(i);
        if (effect == nullptr) continue;
        // A differing hash or mask breaks the batch. A model-space assembler starts one for each
        // record it draws, since a draw carries a single world matrix.
        if (currentEffect == nullptr || !sameHash(currentEffect, effect) || mask != cullingMask ||
            assembler->isUseModel()) {
            startBatch(assemblerNode, effect, matrix, assembler->isUseModel(), mask, AssemblerMode);
        }
        if (opacityWanted) {
            // Opacity goes into the record's data before the fill below; without a node it counts
            // as fully opaque, 255.
            assembler->applyOpacity(i, assemblerNode ? assemblerNode->getRealOpacity() : 255);
        }
        assembler->fillMeshBuffer(assemblerNode, this, i);
    }
}

void ModelBatcher::commitCustomAssembler(NodeProxy* assemblerNode, CustomAssembler* assembler, int32_t mask) {
    setCommitMode(CustomMode);
    EffectVariant* first = assembler->getEffectAt(0);
    DrawInput* firstInput = assembler->getIA(0);
    if (first == nullptr || firstInput == nullptr) {
        return;
    }
    Mat4 matrix;
    if (assembler->isUseModel()) {
        if (const Mat4* own = assembler->getOwnWorldMatrix()) {
            matrix = *own;
        } else if (assemblerNode) {
            matrix = assemblerNode->getWorldMatrix();
        }
    }
    const bool model = assembler->isUseModel();
    // The first input may extend the pending draw if material and mask agree and the inputs are
    // mergeable; otherwise a new batch begins.
    if (currentEffect == nullptr || !sameMaterial(currentEffect, first) || mask != cullingMask || model ||
        !pendingInput.isMergeable(*firstInput)) {
        startBatch(assemblerNode, first, matrix, model, mask, CustomMode);
        pendingInput = *firstInput;
        // The loop adds the count of input 0 in both cases, so a new batch starts from zero. A
        // pending count of 6 joined by a first input of 12 becomes one draw of 18 indices.
        pendingInput.count = 0;
    }
    for (size_t i = 0; i < assembler->countIAs(); ++i) {
        EffectVariant* effect = assembler->getEffectAt(i);
        DrawInput* input = assembler->getIA(i);
        if (effect == nullptr || input == nullptr) continue;
        if (i == 0) {
            pendingInput.count += input->count;
            continue;
        }
        startBatch(assemblerNode, effect, matrix, model, mask, CustomMode);
        // The last input stays pending, so the next custom assembler can still join it.
        pendingInput = *input;
    }
}

void ModelBatcher::emitModel(const DrawInput& input) {
    // Stencil state is taken at emission, not at commit, so geometry must be flushed before the
    // mask stage changes or it is drawn under the wrong one.
    stencil->applyToEffect(currentEffect);
    if (modelsUsed == models.size()) {
        // Growing the vector moves the owning pointers but not the models, so those already given
        // to the scene stay valid.
        models.push_back(std::make_unique<DrawModel>());
    }
    DrawModel* model = models[modelsUsed++].get();
    model->worldMatrix = modelMatrix;
    model->cullingMask = cullingMask;
    model->setEffect(currentEffect);
    model->setNode(node);
    model->input = input;
    if (scene) scene->addModel(model);
}

void ModelBatcher::flushAssemblerBatch() {
    if (commitMode != AssemblerMode || !walking || currentEffect == nullptr || currentBuffer == nullptr) {
        return;
    }
    // The draw covers the indices added since the last flush: start 6 and offset 18 give a count
    // of 12, and the start then moves to 18. Signed 64-bit arithmetic keeps a start beyond the
    // offset from wrapping to a huge count.
    const int64_t count = int64_t(currentBuffer->getIndexOffset()) - currentBuffer->getIndexStart();
    if (count <= 0) {
        return;
    }
    DrawInput input;
    input.setVertexBuffer(currentBuffer->getVertexBuffer());
    input.setIndexBuffer(currentBuffer->getIndexBuffer());
    input.start = int32_t(currentBuffer->getIndexStart());
    input.count = int32_t(count);
    emitModel(input);
    pendingInput.clear();
    currentBuffer->setIndexStart(currentBuffer->getIndexOffset());
}

void ModelBatcher::flushCustomBatch() {
    if (commitMode != CustomMode) {
        return;
    }
    if (!walking || currentEffect == nullptr || pendingInput.count <= 0) {
        // An input that cannot be drawn is dropped here, so it does not leak into a later batch.
        pendingInput.clear();
        return;
    }
    emitModel(pendingInput);
    pendingInput.clear();
}

void ModelBatcher::resetBatch() {
    for (size_t i = 0; i < modelsUsed; ++i) {
        models[i]->reset();
    }
    modelsUsed = 0;
    if (scene) scene->clearModels();
    for (auto& entry : buffers) {
        entry.second->reset();
    }
    currentBuffer = nullptr;
    commitMode = None;
    setCurrentEffect(nullptr);
    setNode(nullptr);
    pendingInput.clear();
    cullingMask = 0;
    useModel = false;
    walking = false;
    modelMatrix.makeIdentity();
    stencil->reset();
}

void ModelBatcher::beginBatch() {
    resetBatch();
    // Set after the reset, which clears it; flushes outside a walk emit nothing.
    walking = true;
}

void ModelBatcher::endBatch() {
    // At most one of the two flushes acts, depending on the commit mode. Both must run while
    // walking is still true.
    flushAssemblerBatch();
    flushCustomBatch();
    for (auto& entry : buffers) {
        // Pairs filled earlier in the frame were uploaded when request left them, so this covers
        // the last pair of each buffer written to.
        if (entry.second->isDirty()) entry.second->uploadData();
    }
    walking = false;
}

} // namespace kestrel::renderer
