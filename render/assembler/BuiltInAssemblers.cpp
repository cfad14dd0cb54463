/*
 * Implements the special-purpose assemblers: a mask that sets up stencil state before its node's
 * content and leaves it afterwards, a tiled map that visits child nodes between its records, a
 * mesh that uploads its data to buffers of its own, and particles with a second vertex format. The
 * mask and the tiled map change state shared with other drawing (the stencil manager, the
 * batcher's commit mode), so their order of calls matters.
 */
#include "render/assembler/BuiltInAssemblers.h"

#include "render/batch/ModelBatcher.h"
#include "render/batch/StencilManager.h"
#include "render/flow/RenderFlow.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/VertexBuffer.h"
#include "render/tree/NodeProxy.h"

namespace kestrel::renderer {

MaskAssembler::~MaskAssembler() {
    releaseRetained(renderSubHandle);
    releaseRetained(clearSubHandle);
}

void MaskAssembler::setRenderSubHandle(AssemblerBase* handle) {
    assignRetained(renderSubHandle, handle);
}

void MaskAssembler::setClearSubHandle(AssemblerBase* handle) {
    assignRetained(clearSubHandle, handle);
}

void MaskAssembler::handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {
    const int32_t mask = int32_t(node ? node->getCullingMask() : 0);
    StencilManager* stencil = StencilManager::getInstance();
    // Pending geometry is flushed before the stencil state changes, here and between the steps
    // below, so that it is drawn under the state it was committed for.
    batcher->flushAssemblerBatch();
    batcher->flushCustomBatch();
    if (!stencil->pushMask(inverted)) {
        return;  // no bit left: the content is clipped by the open levels only
    }
    stencil->clear();
    if (auto* clearQuad = dynamic_cast<Assembler*>(clearSubHandle)) {
        batcher->commitAssembler(node, clearQuad, mask);
    } else if (clearSubHandle) {
        clearSubHandle->handleRender(node, batcher, scene);
    }
    batcher->flushAssemblerBatch();
    stencil->enterLevel();
    if (imageStencil) {
        batcher->commitAssembler(node, this, mask);
    } else if (renderSubHandle) {
        renderSubHandle->handleRender(node, batcher, scene);
    }
    batcher->flushAssemblerBatch();
    stencil->enableMask();
}

void MaskAssembler::handlePostRender(NodeProxy*, ModelBatcher* batcher, Scene*) {
    // The masked content has to be flushed before the level is left, or it would be drawn without
    // this mask's clipping.
    batcher->flushAssemblerBatch();
    batcher->flushCustomBatch();
    batcher->setCurrentEffect(getEffect(0));
    StencilManager::getInstance()->exitMask();
}

void TiledMapAssembler::handleRender(NodeProxy* node, ModelBatcher* batcher, Scene* scene) {
    currentNode = node;
    currentBatcher = batcher;
    // With 3 records, lists 0 to 2 are reached through prepareFill, and list 3, which belongs to
    // no record, is visited here. The node and batcher are stored first because drawNodes reads
    // them; they are not retained.
    drawNodes(records.size());
    Assembler::handleRender(node, batcher, scene);
}

void TiledMapAssembler::prepareFill(size_t index) {
    drawNodes(index);
}

void TiledMapAssembler::drawNodes(size_t index) {
    // The keys are 32 bits wide; without the test an index of 4294967296 would be cut to 0 and
    // find the wrong list.
    auto entry = index <= UINT32_MAX ? nodesBefore.find(uint32_t(index)) : nodesBefore.end();
    RenderFlow* flow = RenderFlow::getInstance();
    if (entry != nodesBefore.end() && currentNode != nullptr && flow != nullptr) {
        const Mat4 layer = currentNode->getWorldMatrix();
        for (const std::string& id : entry->second) {
            NodeProxy* child = currentNode->findChildByID(id);
            if (child == nullptr) continue;
            child->enableVisit(true);
            // World update is switched off so that the product assigned below stands during the
            // visit. Afterwards the child is left with visiting off and world update on, whatever
            // it had before.
            child->setWorldUpdate(false);
            child->refreshLocalMatrix();
            Mat4 world;
            Mat4::product(layer, child->getLocalMatrix(), world);
            child->assignWorldMatrix(world);
            flow->visit(child);
            child->enableVisit(false);
            child->setWorldUpdate(true);
        }
    }
    // Done with or without a list, since visited children can leave another commit mode behind.
    if (currentBatcher) {
        currentBatcher->setCommitMode(ModelBatcher::AssemblerMode);
    }
}

MeshAssembler::MeshAssembler() : renderData(new RenderDataList()) {
    useModel = true;
}

MeshAssembler::~MeshAssembler() {
    releaseRetained(meshNode);
    releaseRetained(renderData);
}

void MeshAssembler::handleRender(NodeProxy* node, ModelBatcher* batcher, Scene*) {
    // The mesh node, when set, stands in for the visited node, but the culling mask still comes
    // from the visited one.
    batcher->commitCustomAssembler(meshNode ? meshNode : node, this, int32_t(node ? node->getCullingMask() : 0));
    batcher->flushCustomBatch();
}

void MeshAssembler::reset() {
    CustomAssembler::reset();
    renderData->clear();
}

void MeshAssembler::setNode(NodeProxy* node) {
    assignRetained(meshNode, node);
}

void MeshAssembler::updateIAData(size_t index, VertexFormat* format, const SharedMemory& vertices,
                                 const SharedMemory& indices) {
    // A format of zero bytes is refused too, since the vertex count below divides by its size: 960
    // bytes at 32 per vertex make 30 vertices.
    if (format == nullptr || format->getBytes() == 0) {
        KESTREL_RENDER_LOG("W", "Mesh data %zu refused: it needs a vertex format", index);
        return;
    }
    renderData->updateMesh(index, vertices, indices);
    RenderData* data = renderData->getRenderData(index);
    DrawInput* input = updateIA(index);
    if (input == nullptr || data == nullptr) {
        return;
    }
    DeviceGraphics* device = DeviceGraphics::getInstance();
    if (IndexBuffer* existing = input->getIndexBuffer()) {
        existing->update(0, data->indices(), data->indexByteCount());
    } else {
        auto* buffer = new IndexBuffer();
        buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, data->indices(), data->indexByteCount(),
                     uint32_t(data->indexCount()));
        input->setIndexBuffer(buffer);
        // Gives up the creator's reference, which leaves the draw input holding the buffer.
        buffer->dropReference();
    }
    if (VertexBuffer* existing = input->getVertexBuffer()) {
        existing->update(0, data->vertexBytes(), data->vertexByteCount());
    } else {
        auto* buffer = new VertexBuffer();
        buffer->init(device, format, GL_STATIC_DRAW, data->vertexBytes(), data->vertexByteCount(),
                     uint32_t(data->vertexByteCount() / format->getBytes()));
        input->setVertexBuffer(buffer);
        buffer->dropReference();
    }
    // The indices uploaded now: a buffer that once held more keeps its larger
    // store, whose tail is not part of this mesh.
    input->count = int32_t(data->indexCount());
}

Particle3DAssembler::~Particle3DAssembler() {
    releaseRetained(trailVertexFormat);
}

void Particle3DAssembler::setTrailVertexFormat(VertexFormat* format) {
    if (format == trailVertexFormat) {
        return;
    }
    assignRetained(trailVertexFormat, format);
    trailVertexBytes = format ? format->getBytes() : 0;
}

void Particle3DAssembler::fillMeshBuffer(NodeProxy*, ModelBatcher* batcher, size_t index) {
    // Record 0 uses the main format and later ones the trail format. The matching stride has to go
    // into the range check, as bytesPerVertex describes only the main format. Positions are copied
    // without a transform.
    VertexFormat* format = index > 0 ? trailVertexFormat : vertexFormat;
    const uint32_t stride = index > 0 ? trailVertexBytes : bytesPerVertex;
    if (renderDataList == nullptr || format == nullptr || stride == 0) {
        return;
    }
    BatchMeshBuffer* buffer = batcher->getMeshBuffer(format);
    const RenderData* data = renderDataOf(index);
    uint32_t vs = 0, vc = 0, is = 0, ic = 0;
    if (data == nullptr || !rangeOf(index, *data, stride, vs, vc, is, ic)) {
        return;
    }
    uint32_t firstByte = 0;
    copyGeometry(*buffer, *data, stride, vs, vc, is, ic, firstByte);
}

} // namespace kestrel::renderer
