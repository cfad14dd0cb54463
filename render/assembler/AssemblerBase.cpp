/*
 * Binds the dirty word shared with script and stores the optional world matrix, which is allocated
 * on first use.
 */
#include "render/assembler/AssemblerBase.h"

#include "render/gfx/RendererLog.h"

namespace kestrel::renderer {

void AssemblerBase::setDirty(const SharedMemory& array) {
    if (array.data == nullptr) {
        dirtyArray.reset();
        dirtyWord = nullptr;
        return;
    }
    if (array.length < sizeof(uint32_t)) {
        KESTREL_RENDER_LOG("E", "Dirty array of %zu bytes holds no 32-bit word", array.length);
        dirtyArray.reset();
        dirtyWord = nullptr;
        return;
    }
    // The view is kept beside the raw pointer because its keeper holds the array's memory alive.
    dirtyArray = array;
    dirtyWord = static_cast<uint32_t*>(array.data);
}

void AssemblerBase::setOwnWorldMatrix(const Mat4& matrix) {
    if (!ownWorldMatrix) {
        ownWorldMatrix = std::make_unique<Mat4>();
    }
    *ownWorldMatrix = matrix;
}

} // namespace kestrel::renderer
