/*
 * Binds shared vertex and index memory to numbered entries, growing the list as higher indices
 * arrive.
 */
#include "render/batch/RenderData.h"

#include "render/gfx/RendererLog.h"

namespace kestrel::renderer {
namespace {

void bindIgnoringNone(SharedMemory& slot, const SharedMemory& memory) {
    // Rebinding is skipped when owner and length both match; the same owner with a new length is
    // bound again.
    if (memory.data == nullptr || (slot.data != nullptr && slot.sameOwner(memory) && slot.length == memory.length)) {
        return;
    }
    slot = memory;
}

} // namespace

void RenderData::setVertices(const SharedMemory& memory) {
    bindIgnoringNone(vertices, memory);
}

void RenderData::setIndices(const SharedMemory& memory) {
    bindIgnoringNone(indexArray, memory);
}

void RenderData::clear() {
    vertices.reset();
    indexArray.reset();
}

void RenderDataList::updateMesh(size_t index, const SharedMemory& vertices, const SharedMemory& indices) {
    if (index >= MaxEntries) {
        KESTREL_RENDER_LOG("W", "Render data %zu refused: a list keeps at most %zu", index, MaxEntries);
        return;
    }
    // Skipped indices become empty entries: index 3 on an empty list makes four. Growth can move
    // entries, so pointers from getRenderData may go stale.
    if (list.size() <= index) {
        list.resize(index + 1);
    }
    list[index].setVertices(vertices);
    list[index].setIndices(indices);
}

void RenderDataList::clear() {
    list.clear();
}

} // namespace kestrel::renderer
