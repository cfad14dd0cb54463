#pragma once
// Everything one draw of the device sets: blend, depth, stencil and cull state,
// the vertex streams and index buffer, the texture on each unit and the
// program. The device keeps two: the pending one that setters write and the
// committed one that GL holds. Buffers, textures and the program are retained.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

namespace kestrel::renderer {

class IndexBuffer;
class Program;
class Texture;
class VertexBuffer;

// The plain words of a draw state, at their defaults.
struct DrawStateWords {
    bool blend = false;
    bool blendSeparate = false;
    uint32_t blendColor = 0xFFFFFFFF;  // red in the top byte, alpha in the low byte
    GLenum blendEquation = GL_FUNC_ADD;
    GLenum blendAlphaEquation = GL_FUNC_ADD;
    GLenum blendSrc = GL_ONE;
    GLenum blendDst = GL_ZERO;
    GLenum blendSrcAlpha = GL_ONE;
    GLenum blendDstAlpha = GL_ZERO;

    bool depthTest = false;
    bool depthWrite = false;
    GLenum depthFunc = GL_LESS;

    bool stencilTest = false;
    bool stencilSeparate = false;
    GLenum stencilFuncFront = GL_ALWAYS;
    int32_t stencilRefFront = 0;
    uint32_t stencilMaskFront = 0xFF;
    GLenum stencilFailOpFront = GL_KEEP;
    GLenum stencilZFailOpFront = GL_KEEP;
    GLenum stencilZPassOpFront = GL_KEEP;
    uint32_t stencilWriteMaskFront = 0xFF;
    GLenum stencilFuncBack = GL_ALWAYS;
    int32_t stencilRefBack = 0;
    uint32_t stencilMaskBack = 0xFF;
    GLenum stencilFailOpBack = GL_KEEP;
    GLenum stencilZFailOpBack = GL_KEEP;
    GLenum stencilZPassOpBack = GL_KEEP;
    uint32_t stencilWriteMaskBack = 0xFF;

    GLenum cullMode = GL_BACK;  // 0: no culling
    GLenum primitiveType = GL_TRIANGLES;
    int32_t maxStream = -1;  // -1: no vertex buffer set
};

class DrawState : public DrawStateWords {
public:
    static constexpr size_t InitialSlots = 10;

    DrawState();
    ~DrawState();
    DrawState(const DrawState&) = delete;
    DrawState& operator=(const DrawState&) = delete;

    // Back to the defaults, dropping every reference; list lengths and the
    // stream offsets stay.
    void reset();

    // Each grows its list to index + 1 when needed.
    void setVertexBuffer(size_t index, VertexBuffer* buffer);
    void setVertexBufferOffset(size_t index, int32_t offset);
    void setTexture(size_t index, Texture* texture);
    void setIndexBuffer(IndexBuffer* buffer);
    void setProgram(Program* program);
    void growTextureUnits(size_t count);

    VertexBuffer* getVertexBuffer(size_t index) const {
        return index < vertexBuffers.size() ? vertexBuffers[index] : nullptr;
    }
    int32_t getVertexBufferOffset(size_t index) const {
        return index < vertexBufferOffsets.size() ? vertexBufferOffsets[index] : 0;
    }
    Texture* getTexture(size_t index) const { return index < textureUnits.size() ? textureUnits[index] : nullptr; }
    const std::vector<VertexBuffer*>& getVertexBuffers() const { return vertexBuffers; }
    const std::vector<Texture*>& getTextureUnits() const { return textureUnits; }
    IndexBuffer* getIndexBuffer() const { return indexBuffer; }
    Program* getProgram() const { return program; }

private:
    std::vector<VertexBuffer*> vertexBuffers;
    std::vector<int32_t> vertexBufferOffsets;
    std::vector<Texture*> textureUnits;
    IndexBuffer* indexBuffer = nullptr;
    Program* program = nullptr;
};

} // namespace kestrel::renderer
