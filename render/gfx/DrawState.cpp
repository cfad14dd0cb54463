/*
 * Plain words are reset through the DrawStateWords base, while whatever a draw refers to passes
 * through setters that swap the retained pointer in its slot. The three slot lists start at
 * InitialSlots entries and only grow, each on its own, so their lengths may differ; the getters
 * cover that by answering null or 0 past the end.
 */
#include "render/gfx/DrawState.h"

#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Program.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/Texture.h"
#include "render/gfx/VertexBuffer.h"

namespace kestrel::renderer {

DrawState::DrawState()
    : vertexBuffers(InitialSlots, nullptr), vertexBufferOffsets(InitialSlots, 0), textureUnits(InitialSlots, nullptr) {}

DrawState::~DrawState() {
    reset();
}

void DrawState::reset() {
    // Assigning through the base touches the plain words alone; the retained pointers need their
    // references dropped one by one.
    static_cast<DrawStateWords&>(*this) = DrawStateWords{};
    for (VertexBuffer*& buffer : vertexBuffers) {
        releaseRetained(buffer);
    }
    for (Texture*& texture : textureUnits) {
        releaseRetained(texture);
    }
    releaseRetained(indexBuffer);
    releaseRetained(program);
}

void DrawState::setVertexBuffer(size_t index, VertexBuffer* buffer) {
    if (vertexBuffers.size() <= index) {
        vertexBuffers.resize(index + 1, nullptr);
    }
    assignRetained(vertexBuffers[index], buffer);
}

void DrawState::setVertexBufferOffset(size_t index, int32_t offset) {
    if (vertexBufferOffsets.size() <= index) {
        vertexBufferOffsets.resize(index + 1, 0);
    }
    vertexBufferOffsets[index] = offset;
}

void DrawState::setTexture(size_t index, Texture* texture) {
    if (textureUnits.size() <= index) {
        textureUnits.resize(index + 1, nullptr);
    }
    assignRetained(textureUnits[index], texture);
}

void DrawState::setIndexBuffer(IndexBuffer* buffer) {
    assignRetained(indexBuffer, buffer);
}

void DrawState::setProgram(Program* value) {
    assignRetained(program, value);
}

void DrawState::growTextureUnits(size_t count) {
    // A smaller count is ignored: shrinking would discard pointers without releasing them.
    if (textureUnits.size() < count) {
        textureUnits.resize(count, nullptr);
    }
}

} // namespace kestrel::renderer
