/*
 * Computes sprite vertices from a small block of floats shared with script and stages them for the
 * batcher. When the sprite or its node has changed, a fill writes local positions into render data
 * 0 and then transforms them to world space in place; otherwise it copies the positions already
 * there. The plain 2D quad does both steps at once and draws a fixed range instead of its records.
 */
#include "render/assembler/AssemblerSprite.h"

#include "render/batch/ModelBatcher.h"
#include "render/batch/RenderData.h"
#include "render/gfx/RendererLog.h"
#include "render/tree/NodeProxy.h"

#include <cstring>

namespace kestrel::renderer {

void AssemblerSprite::setLocalData(const SharedMemory& data) {
    if (data.data == nullptr || (localData.data != nullptr && localData.sameOwner(data) && localData.length == data.length)) {
        return;
    }
    // Binding new data raises no dirty bit, so the vertices follow it only once needsVertices
    // reports a change.
    localData = data;
}

const float* AssemblerSprite::localFloats(size_t count) const {
    if (localData.data == nullptr || localData.length < count * sizeof(float)) {
        if (localData.data != nullptr) {
            KESTREL_RENDER_LOG("W", "Sprite local data of %zu bytes holds fewer than %zu floats", localData.length, count);
        }
        return nullptr;
    }
    return static_cast<const float*>(localData.data);
}

bool AssemblerSprite::needsVertices(const NodeProxy* node) const {
    return isDirty(AssemblerDirty::Vertices) || (node != nullptr && (node->getFlags() & NodeFlag::ChangedThisFrame) != 0);
}

RenderData* AssemblerSprite::firstRenderData(size_t vertices, size_t indices) const {
    RenderData* data = renderDataList ? renderDataList->getRenderData(0) : nullptr;
    // Positions are written at the start of a vertex and may take x, y and z, hence at least 12
    // bytes. The test also keeps the division below from dividing by zero.
    if (data == nullptr || bytesPerVertex < 3 * sizeof(float)) {
        return nullptr;
    }
    if (data->vertexByteCount() / bytesPerVertex < vertices || data->indexCount() < indices) {
        KESTREL_RENDER_LOG("W", "Sprite render data holds %zu vertices and %zu indices; %zu and %zu are needed",
                           data->vertexByteCount() / bytesPerVertex, data->indexCount(), vertices, indices);
        return nullptr;
    }
    return data;
}

void AssemblerSprite::writeLocalPosition(RenderData& data, size_t v, float x, float y, bool withZ) const {
    float* p = reinterpret_cast<float*>(data.vertexBytes() + v * (bytesPerVertex & ~3u));
    p[0] = x;
    p[1] = y;
    if (withZ) p[2] = 0;
}

void AssemblerSprite::transformToWorld(const Mat4& world) {
    if (renderDataList == nullptr || vertexFormat == nullptr || bytesPerVertex == 0) {
        return;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        RenderData* data = renderDataOf(i);
        uint32_t vs = 0, vc = 0, is = 0, ic = 0;
        if (data == nullptr || !rangeOf(i, *data, bytesPerVertex, vs, vc, is, ic)) continue;
        transformPositions(data->vertexBytes() + size_t(vs) * bytesPerVertex, vc, bytesPerVertex, world);
    }
    // One pass covers all records, so with the bit cleared the fills of the remaining records just
    // copy, unless the node's change flag is set.
    disableDirty(AssemblerDirty::Vertices);
}

void AssemblerSprite::fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index) {
    if (renderDataList == nullptr || vertexFormat == nullptr || bytesPerVertex == 0 || index >= records.size()) {
        return;
    }
    BatchMeshBuffer* buffer = batcher->getMeshBuffer(vertexFormat);
    const RenderData* data = renderDataOf(index);
    uint32_t vs = 0, vc = 0, is = 0, ic = 0;
    if (data == nullptr || !rangeOf(index, *data, bytesPerVertex, vs, vc, is, ic)) {
        return;
    }
    if (needsVertices(node)) {
        // Local positions have to be rewritten first: the transform works in place, and running it
        // on world positions would apply the matrix twice.
        fillLocalVertices();
        transformToWorld(node ? node->getWorldMatrix() : Mat4());
    }
    uint32_t firstByte = 0;
    copyGeometry(*buffer, *data, bytesPerVertex, vs, vc, is, ic, firstByte);
}

void SimpleSprite2D::fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t) {
    RenderData* data = firstRenderData(4, 6);
    if (data == nullptr || vertexFormat == nullptr) {
        return;
    }
    BatchMeshBuffer* buffer = batcher->getMeshBuffer(vertexFormat);
    if (needsVertices(node)) {
        // Without enough local data the old positions are kept and the Vertices bit is not
        // cleared, but the quad is still copied below.
        if (const float* rect = localFloats(4)) {
            const Mat4 world = node ? node->getWorldMatrix() : Mat4();
            const float* m = world.m;
            // A rectangle of 0, 0, 10, 20 under a pure translation by (5, 5) ends up as (5, 5),
            // (15, 5), (5, 25) and (15, 25).
            const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
            for (size_t v = 0; v < 4; ++v) {
                const float x = corners[v][0], y = corners[v][1];
                writeLocalPosition(*data, v, m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13], false);
            }
            disableDirty(AssemblerDirty::Vertices);
        }
    }
    uint32_t firstByte = 0;
    copyGeometry(*buffer, *data, bytesPerVertex, 0, 4, 0, 6, firstByte);
}

void SimpleSprite3D::fillLocalVertices() {
    RenderData* data = firstRenderData(4, 0);
    const float* rect = localFloats(4);
    if (data == nullptr || rect == nullptr) {
        return;
    }
    const float corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[0], rect[3]}, {rect[2], rect[3]}};
    for (size_t v = 0; v < 4; ++v) writeLocalPosition(*data, v, corners[v][0], corners[v][1], true);
}

void AssemblerSprite::fillGrid(bool withZ) {
    RenderData* data = firstRenderData(16, 0);
    const float* grid = localFloats(8);
    if (data == nullptr || grid == nullptr) {
        return;
    }
    // 16 vertices row after row, from x0..x3 and y0..y3.
    for (size_t row = 0; row < 4; ++row) {
        for (size_t column = 0; column < 4; ++column) {
            // The x values sit at even places and the y values at odd ones: row 1, column 2 is
            // vertex 6 and takes grid[4] and grid[3].
            writeLocalPosition(*data, row * 4 + column, grid[column * 2], grid[row * 2 + 1], withZ);
        }
    }
}

void SlicedSprite2D::fillLocalVertices() {
    // The third float of each vertex is left alone, as a 2D format may keep another attribute
    // there.
    fillGrid(false);
}

void SlicedSprite3D::fillLocalVertices() {
    fillGrid(true);
}

} // namespace kestrel::renderer
