#pragma once
// One draw of the frame as the model batcher makes it and the renderers draw
// it: the input (vertex and index buffer, primitive type, range), the effect,
// the world matrix, the node and the culling mask; and the draw item a
// renderer takes from a model for one view.
#include "core/math/Mat4.h"

#include <GL/glew.h>

#include <cstdint>

namespace kestrel::renderer {

class EffectBase;
class EffectVariant;
class IndexBuffer;
class NodeProxy;
class VertexBuffer;

class DrawInput {
public:
    DrawInput() = default;
    DrawInput(const DrawInput& other);
    DrawInput& operator=(const DrawInput& other);
    ~DrawInput();

    void setVertexBuffer(VertexBuffer* buffer);
    void setIndexBuffer(IndexBuffer* buffer);
    VertexBuffer* getVertexBuffer() const { return vertexBuffer; }
    IndexBuffer* getIndexBuffer() const { return indexBuffer; }
    // Releases both buffers and returns to the defaults.
    void clear();
    // count when set, else the index buffer's count, else the vertex buffer's.
    int32_t getPrimitiveCount() const;
    // Same buffers, and this range ends where the other begins.
    bool isMergeable(const DrawInput& other) const;

    uint32_t primitiveType = GL_TRIANGLES;
    int32_t start = 0;
    int32_t count = -1;

private:
    VertexBuffer* vertexBuffer = nullptr;  // retained
    IndexBuffer* indexBuffer = nullptr;    // retained
};

class DrawModel {
public:
    DrawModel() = default;
    DrawModel(const DrawModel&) = delete;
    DrawModel& operator=(const DrawModel&) = delete;
    ~DrawModel();

    void setNode(NodeProxy* value);
    void setEffect(EffectVariant* value);
    NodeProxy* getNode() const { return node; }
    EffectVariant* getEffect() const { return effect; }
    // Releases the node and the effect and clears the input.
    void reset();

    Mat4 worldMatrix;
    DrawInput input;
    bool dynamicInput = false;
    int32_t cullingMask = -1;
    int32_t userKey = -1;

private:
    NodeProxy* node = nullptr;         // retained
    EffectVariant* effect = nullptr;   // retained
};

struct DrawItem {
    DrawModel* model = nullptr;
    DrawInput* input = nullptr;  // null when the model's input is dynamic
    EffectBase* effect = nullptr;

    void fillFrom(DrawModel& source);
};

} // namespace kestrel::renderer
