/*
 * Manages the buffers, node and effect that a draw holds on to. DrawInput and DrawModel retain
 * what they are given and release it when cleared or destroyed, while DrawItem only borrows from a
 * model for one view.
 */
#include "render/scene/DrawModel.h"

#include "render/gfx/IndexBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/VertexBuffer.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"

namespace kestrel::renderer {

DrawInput::DrawInput(const DrawInput& other)
    : primitiveType(other.primitiveType), start(other.start), count(other.count) {
    assignRetained(vertexBuffer, other.vertexBuffer);
    assignRetained(indexBuffer, other.indexBuffer);
}

DrawInput& DrawInput::operator=(const DrawInput& other) {
    if (this != &other) {
        assignRetained(vertexBuffer, other.vertexBuffer);
        assignRetained(indexBuffer, other.indexBuffer);
        primitiveType = other.primitiveType;
        start = other.start;
        count = other.count;
    }
    return *this;
}

DrawInput::~DrawInput() {
    clear();
}

void DrawInput::setVertexBuffer(VertexBuffer* buffer) {
    assignRetained(vertexBuffer, buffer);
}

void DrawInput::setIndexBuffer(IndexBuffer* buffer) {
    assignRetained(indexBuffer, buffer);
}

void DrawInput::clear() {
    releaseRetained(vertexBuffer);
    releaseRetained(indexBuffer);
    primitiveType = GL_TRIANGLES;
    start = 0;
    count = -1;
}

int32_t DrawInput::getPrimitiveCount() const {
    // -1 means not set, so an explicit count of 0 is returned as 0.
    if (count != -1) return count;
    if (indexBuffer) return int32_t(indexBuffer->getCount());
    if (vertexBuffer) return int32_t(vertexBuffer->getCount());
    return 0;
}

bool DrawInput::isMergeable(const DrawInput& other) const {
    // Order matters: a range with start 0 and count 6 accepts one starting at 6, but not the other
    // way round.
    return indexBuffer == other.indexBuffer && vertexBuffer == other.vertexBuffer && start + count == other.start;
}

DrawModel::~DrawModel() {
    reset();
}

void DrawModel::setNode(NodeProxy* value) {
    assignRetained(node, value);
}

void DrawModel::setEffect(EffectVariant* value) {
    assignRetained(effect, value);
}

// The world matrix, the dynamic flag, the culling mask and the user key keep their values.
void DrawModel::reset() {
    releaseRetained(node);
    releaseRetained(effect);
    input.clear();
}

void DrawItem::fillFrom(DrawModel& source) {
    // Nothing is retained here, so the item is valid only while the model lives and keeps its
    // effect.
    model = &source;
    input = source.dynamicInput ? nullptr : &source.input;
    effect = source.getEffect();
}

} // namespace kestrel::renderer
