/*
 * Keeps input records that pair an effect with ranges of render data, and turns each record into
 * staged batch geometry. Handling a node only commits the assembler to the batcher; the fill
 * resolves a record to its render data, checks the ranges, copies and rebases the geometry, and
 * moves the copied positions to world space where asked. The vertex format has to be set
 * beforehand, as the stride and the position and alpha offsets derive from it.
 */
#include "render/assembler/Assembler.h"

#include "render/batch/ModelBatcher.h"
#include "render/batch/RenderData.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"
#include "render/tree/NodeProxy.h"

#include <GL/glew.h>

#include <cstring>

namespace kestrel::renderer {

// A record left at -1 uses its own index as the render data index, so both limits have to agree
// for the last record to find its data.
static_assert(Assembler::MaxRecords == RenderDataList::MaxEntries, "a record may name any render data of its list");

Assembler::~Assembler() {
    reset();
    releaseRetained(renderDataList);
    releaseRetained(vertexFormat);
}

void Assembler::handleRender(NodeProxy* node, ModelBatcher* batcher, Scene*) {
    batcher->commitAssembler(node, this, int32_t(node ? node->getCullingMask() : 0));
}

// Records hold plain pointers, so each effect's reference is given back before the vector is
// cleared. The render data list and the vertex format stay set.
void Assembler::reset() {
    for (Record& record : records) {
        releaseRetained(record.effect);
    }
    records.clear();
}

Assembler::Record* Assembler::recordAt(size_t index) {
    if (index >= MaxRecords) {
        KESTREL_RENDER_LOG("W", "Input record %zu refused: an assembler keeps at most %zu", index, MaxRecords);
        return nullptr;
    }
    // Asking an empty assembler for record 5 makes records 0 to 5 with default ranges. The resize
    // can move the storage, so a Record pointer from an earlier call must not be kept.
    if (records.size() <= index) {
        records.resize(index + 1);
    }
    return &records[index];
}

EffectVariant* Assembler::getEffect(size_t index) const {
    return index < records.size() ? records[index].effect : nullptr;
}

void Assembler::updateEffect(size_t index, EffectVariant* effect) {
    if (Record* record = recordAt(index)) {
        assignRetained(record->effect, effect);
    }
}

void Assembler::updateMeshIndex(size_t index, int32_t renderDataIndex) {
    if (Record* record = recordAt(index)) {
        record->renderDataIndex = renderDataIndex;
    }
}

void Assembler::updateVerticesRange(size_t index, int32_t start, int32_t count) {
    if (Record* record = recordAt(index)) {
        record->vertexStart = start;
        record->vertexCount = count;
        // applyOpacity clears this bit once it has written the alphas; with no dirty word bound,
        // raising it does nothing.
        enableDirty(AssemblerDirty::Opacity);
    }
}

void Assembler::updateIndicesRange(size_t index, int32_t start, int32_t count) {
    if (Record* record = recordAt(index)) {
        record->indexStart = start;
        record->indexCount = count;
    }
}

void Assembler::setRenderDataList(RenderDataList* list) {
    assignRetained(renderDataList, list);
}

void Assembler::setVertexFormat(VertexFormat* format) {
    if (format == vertexFormat) {
        return;
    }
    assignRetained(vertexFormat, format);
    // The cached elements come from the old format, so they are dropped with it. An element that
    // fails its check below stays null, and the steps that need it are skipped.
    positionElement = colorElement = nullptr;
    bytesPerVertex = posOffset = alphaOffset = 0;
    if (format == nullptr) {
        return;
    }
    bytesPerVertex = format->getBytes();
    const VertexFormat::Element* position = format->getElement(AttributeHash::position);
    // Positions are read as 4-byte floats: an offset of 8 with 3 components needs a vertex of at
    // least 20 bytes and gives a posOffset of 2.
    if (position && position->offset % 4 == 0 && position->offset + position->num * 4 <= bytesPerVertex) {
        positionElement = position;
        posOffset = position->offset / 4;
    } else if (position) {
        KESTREL_RENDER_LOG("W", "Vertex format's a_position lies outside its %u-byte vertices", bytesPerVertex);
    }
    const VertexFormat::Element* color = format->getElement(AttributeHash::color);
    if (color && color->offset + 4 <= bytesPerVertex) {
        colorElement = color;
        // Alpha is taken as the last of four colour bytes, so a colour at byte 12 puts it at byte
        // 15.
        alphaOffset = color->offset + 3;
    }
}

RenderData* Assembler::renderDataOf(size_t index) const {
    if (renderDataList == nullptr || index >= records.size()) {
        return nullptr;
    }
    const int32_t dataIndex = records[index].renderDataIndex;
    // With -1, record 3 reads render data 3. Lower values become huge numbers in the cast, so they
    // are turned away before the lookup.
    const size_t which = dataIndex == -1 ? index : size_t(dataIndex);
    return dataIndex < -1 ? nullptr : renderDataList->getRenderData(which);
}

// The sums are done in 64 bits so that large script values cannot wrap past the checks. A count of
// -1 means the rest from the start: of 100 vertices, start 20 gives 80, while start 120 gives -20
// and is refused. The index is not checked here, so callers have to pass an existing record.
bool Assembler::rangeOf(size_t index, const RenderData& data, uint32_t vertexBytes, uint32_t& vertexStart,
                        uint32_t& vertexCount, uint32_t& indexStart, uint32_t& indexCount) const {
    const Record& record = records[index];
    const int64_t vertices = vertexBytes ? int64_t(data.vertexByteCount() / vertexBytes) : 0;
    const int64_t indices = int64_t(data.indexCount());
    const int64_t vc = record.vertexCount == -1 ? vertices - record.vertexStart : record.vertexCount;
    const int64_t ic = record.indexCount == -1 ? indices - record.indexStart : record.indexCount;
    if (record.vertexStart < 0 || vc < 0 || record.vertexStart + vc > vertices || record.indexStart < 0 || ic < 0 ||
        record.indexStart + ic > indices) {
        KESTREL_RENDER_LOG("W", "Input record %zu skipped: vertices %d+%lld and indices %d+%lld lie outside its %lld "
                                "vertices and %lld indices",
                           index, record.vertexStart, static_cast<long long>(vc), record.indexStart,
                           static_cast<long long>(ic), static_cast<long long>(vertices), static_cast<long long>(indices));
        return false;
    }
    vertexStart = uint32_t(record.vertexStart);
    vertexCount = uint32_t(vc);
    indexStart = uint32_t(record.indexStart);
    indexCount = uint32_t(ic);
    return true;
}

bool Assembler::copyGeometry(BatchMeshBuffer& buffer, const RenderData& data, uint32_t vertexBytes,
                             uint32_t vertexStart, uint32_t vertexCount, uint32_t indexStart, uint32_t indexCount,
                             uint32_t& firstByte) {
    const uint16_t* source = data.indices() + indexStart;
    // All indices are checked before space is requested, so refused geometry takes no room in the
    // buffer.
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (source[i] < vertexStart || source[i] >= vertexStart + vertexCount) {
            KESTREL_RENDER_LOG("W", "Geometry skipped: index %u lies outside its vertices %u to %u", unsigned{source[i]},
                               vertexStart, vertexStart + vertexCount - 1);
            return false;
        }
    }
    BatchMeshBuffer::Offsets offsets;
    if (!buffer.request(vertexCount, indexCount, offsets)) {
        return false;
    }
    std::memcpy(buffer.vertexBytes() + offsets.byteOffset, data.vertexBytes() + size_t(vertexStart) * vertexBytes,
                size_t(vertexCount) * vertexBytes);
    uint16_t* target = buffer.indexData() + offsets.indexOffset;
    // The shift works modulo 65536, so it can also move indices down: vertices from 30 on, staged
    // at vertex 10, give 65516, and index 31 becomes 11.
    const uint16_t shift = uint16_t(offsets.vertexOffset - vertexStart);
    for (uint32_t i = 0; i < indexCount; ++i) {
        target[i] = uint16_t(source[i] + shift);
    }
    firstByte = offsets.byteOffset;
    return true;
}

void Assembler::transformPositions(uint8_t* vertices, size_t count, uint32_t stride, const Mat4& world) const {
    if (positionElement == nullptr) {
        return;
    }
    const uint32_t components = positionElement->num;
    if (components != 2 && components != 3) {
        return;
    }
    stride &= ~3u;
    const float* m = world.m;
    for (size_t v = 0; v < count; ++v) {
        float* p = reinterpret_cast<float*>(vertices + v * stride) + posOffset;
        const float x = p[0], y = p[1];
        if (components == 2) {
            p[0] = m[0] * x + m[4] * y + m[12];
            p[1] = m[1] * x + m[5] * y + m[13];
        } else {
            const float z = p[2];
            const float w = m[3] * x + m[7] * y + m[11] * z + m[15];
            const float tx = m[0] * x + m[4] * y + m[8] * z + m[12];
            const float ty = m[1] * x + m[5] * y + m[9] * z + m[13];
            const float tz = m[2] * x + m[6] * y + m[10] * z + m[14];
            // A w of 0 cannot be divided by, so such a point keeps its undivided values; with a w
            // of 2, a tx of 6 becomes 3.
            const float scale = w != 0 ? 1 / w : 1;
            p[0] = tx * scale;
            p[1] = ty * scale;
            p[2] = tz * scale;
        }
    }
}

void Assembler::fillMeshBuffer(NodeProxy* node, ModelBatcher* batcher, size_t index) {
    if (renderDataList == nullptr || vertexFormat == nullptr || bytesPerVertex == 0) {
        return;
    }
    BatchMeshBuffer* buffer = batcher->getMeshBuffer(vertexFormat);
    const RenderData* data = renderDataOf(index);
    if (data == nullptr) {
        return;
    }
    uint32_t vs = 0, vc = 0, is = 0, ic = 0;
    if (!rangeOf(index, *data, bytesPerVertex, vs, vc, is, ic)) {
        return;
    }
    uint32_t firstByte = 0;
    if (!copyGeometry(*buffer, *data, bytesPerVertex, vs, vc, is, ic, firstByte)) {
        return;
    }
    // Only the staged copy is moved. The render data keeps its local positions, so filling it
    // again does not apply the matrix twice.
    if (!useModel && !ignoreWorld && node != nullptr) {
        transformPositions(buffer->vertexBytes() + firstByte, vc, bytesPerVertex, node->getWorldMatrix());
    }
}

void Assembler::applyOpacity(size_t index, uint8_t opacity) {
    if (colorElement == nullptr || renderDataList == nullptr || vertexFormat == nullptr || bytesPerVertex == 0) {
        return;
    }
    RenderData* data = renderDataOf(index);
    if (data == nullptr) {
        return;
    }
    // Every vertex of the render data is written, not just the record's range.
    const size_t vertices = data->vertexByteCount() / bytesPerVertex;
    EffectVariant* effect = getEffect(index);
    const Pass* first = effect && !effect->getPasses().empty() ? effect->getPasses().front() : nullptr;
    // A source blend factor of GL_ONE in the first pass is taken to mean premultiplied colours,
    // which have to be scaled along with alpha. Opacity 128 gives a factor of about 0.502, so a
    // colour byte of 200 becomes 100.
    const bool premultiplied = first != nullptr && first->getState(Pass::BlendSrc) == GL_ONE;
    const float factor = float(double(opacity) / 255.0);
    uint8_t* bytes = data->vertexBytes();
    for (size_t v = 0; v < vertices; ++v) {
        uint8_t* alpha = bytes + v * bytesPerVertex + alphaOffset;
        *alpha = opacity;
        if (premultiplied) {
            for (int c = 1; c <= 3; ++c) alpha[-c] = uint8_t(float(alpha[-c]) * factor);
        }
    }
    // Reached only after the alphas are written; the early returns above leave the bit set.
    disableDirty(AssemblerDirty::Opacity);
}

} // namespace kestrel::renderer
