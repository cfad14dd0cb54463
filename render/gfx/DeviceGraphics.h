#pragma once
// The one graphics device: a thin state machine over GL through which every
// draw of the scene renderer and of the gfx bindings passes. Setters only
// write a pending draw state; draw compares it word by word with the committed
// state (what GL was last given), issues GL calls for what differs, checks the
// draw against its program and buffers, draws, and swaps the two, so the
// pending state starts again from the defaults. The device also keeps the
// uniform values by name hash, the viewport and scissor, the frame buffer and
// the GL capabilities.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "render/gfx/DrawState.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kestrel::renderer {

class FrameBuffer;
class IndexBuffer;
class Program;
class RenderTarget;
class Texture;
class VertexBuffer;

// What the GL context supports, read once when the device is made.
struct DeviceCapabilities {
    GLint maxVertexTextures = 0;
    GLint maxFragUniforms = 0;  // vec4 uniforms of a fragment shader
    GLint maxTextureUnits = 0;
    GLint maxVertexAttributes = 0;
    GLint maxDrawBuffers = 0;
    GLint maxColorAttachments = 0;
    GLint maxTextureSize = 0;
    GLint maxRenderbufferSize = 0;
};

class DeviceGraphics : public Ref {
public:
    static constexpr uint8_t ClearColor = 1;
    static constexpr uint8_t ClearDepth = 2;
    static constexpr uint8_t ClearStencil = 4;

    // A uniform value kept until a program needs it.
    struct Uniform {
        std::vector<uint8_t> value;
        int32_t count = 0;
        bool dirty = true;
        bool isInteger = false;  // 32-bit integers rather than floats
    };

    // The device; the first call makes it (the GL context must be current).
    static DeviceGraphics* getInstance();
    // The device when one has been made, else null; never makes one.
    static DeviceGraphics* existingInstance();
    // Lets go of the process-wide hold on the device; the next getInstance
    // makes a new one. The device itself ends with its last reference.
    static void destroy();

    // Pending state.
    void enableBlend() { nextState->blend = true; }
    void enableDepthTest() { nextState->depthTest = true; }
    void enableDepthWrite() { nextState->depthWrite = true; }
    void enableStencilTest() { nextState->stencilTest = true; }
    void setBlendColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    void setBlendColor(uint32_t rgba) { nextState->blendColor = rgba; }
    void setBlendEquation(GLenum equation);
    void setBlendEquationSeparate(GLenum equation, GLenum alphaEquation);
    void setBlendFunc(GLenum src, GLenum dst);
    void setBlendFuncSeparate(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void setCullMode(GLenum mode) { nextState->cullMode = mode; }
    void setDepthFunc(GLenum func) { nextState->depthFunc = func; }
    void setPrimitiveType(GLenum type) { nextState->primitiveType = type; }
    void setStencilFunc(GLenum func, int32_t ref, uint32_t mask);
    void setStencilFuncFront(GLenum func, int32_t ref, uint32_t mask);
    void setStencilFuncBack(GLenum func, int32_t ref, uint32_t mask);
    void setStencilOp(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setStencilOpFront(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setStencilOpBack(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask);
    void setIndexBuffer(IndexBuffer* buffer) { nextState->setIndexBuffer(buffer); }
    void setProgram(Program* program) { nextState->setProgram(program); }
    // False, changing nothing, for a negative stream or start vertex, or a
    // stream from the number of vertex attributes up.
    bool setVertexBuffer(int32_t stream, VertexBuffer* buffer, int32_t startVertex = 0);
    // Puts the texture on a unit and points the sampler uniform at it. False,
    // changing nothing, for a slot outside the texture units.
    bool setTexture(uint32_t nameHash, Texture* texture, int32_t slot);
    // One slot per texture; false, changing nothing, when there are as many
    // textures as units or more, fewer slots than textures, or a slot outside
    // the units.
    bool setTextureArray(uint32_t nameHash, const std::vector<Texture*>& textures, const std::vector<int32_t>& slots);

    // Uniform values, kept by name hash until a draw's program reads them.
    void setUniform(uint32_t nameHash, const void* value, size_t bytes, bool isInteger, int32_t count);
    void setUniformInt(uint32_t nameHash, int32_t i);
    void setUniformInt2(uint32_t nameHash, int32_t i1, int32_t i2);
    void setUniformInt3(uint32_t nameHash, int32_t i1, int32_t i2, int32_t i3);
    void setUniformInt4(uint32_t nameHash, int32_t i1, int32_t i2, int32_t i3, int32_t i4);
    void setUniformiv(uint32_t nameHash, size_t count, const int32_t* values, int32_t elementCount);
    void setUniformFloat(uint32_t nameHash, float f);
    void setUniformFloat2(uint32_t nameHash, float f1, float f2);
    void setUniformFloat3(uint32_t nameHash, float f1, float f2, float f3);
    void setUniformFloat4(uint32_t nameHash, float f1, float f2, float f3, float f4);
    void setUniformfv(uint32_t nameHash, size_t count, const float* values, int32_t elementCount);
    void setUniformVec2(uint32_t nameHash, const Vec2& v);
    void setUniformVec3(uint32_t nameHash, const Vec3& v);
    void setUniformVec4(uint32_t nameHash, const Vec4& v);
    void setUniformMat2(uint32_t nameHash, const float* m4);
    void setUniformMat3(uint32_t nameHash, const float* m9);
    void setUniformMat4(uint32_t nameHash, const Mat4& m);
    void setUniformMat4(uint32_t nameHash, const float* m16);
    // Null when nothing was set under that hash.
    const Uniform* getUniform(uint32_t nameHash) const;

    // Reach GL at once.
    void setViewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void setScissor(GLint x, GLint y, GLsizei width, GLsizei height);
    // Binds the frame buffer and attaches its targets; null binds the one that
    // was bound when the device was made. False when GL finds it incomplete.
    bool setFrameBuffer(FrameBuffer* frameBuffer);
    // Flags: ClearColor, ClearDepth, ClearStencil; color is four floats.
    void clear(uint8_t flags, const float* color, double depth, int32_t stencil);
    // Commits the pending state and draws count vertices or indices from
    // base. Refused with a log, drawing nothing and committing nothing, without
    // a program or a vertex buffer, with a destroyed buffer, a negative count,
    // or a range that reaches past the bound index or vertex buffers. The
    // pending state is back at its defaults either way.
    bool draw(size_t base, int32_t count);
    int32_t getDrawCalls() const { return drawCalls; }
    void resetDrawCalls() { drawCalls = 0; }

    // Binds the committed index buffer again (after an index upload).
    void restoreIndexBuffer();
    // Binds the committed texture of a unit again (after a texture upload);
    // the caller has selected that unit.
    void restoreTexture(uint32_t unit);
    // Forgets what GL holds: the next draw sets every state word, stream,
    // program, texture and uniform again. For code that changed GL state
    // around the device.
    void invalidateCommittedState() { committedStateUnknown = true; }

    const DeviceCapabilities& getCapabilities() const { return capabilities; }
    GLint getMaxTextureUnits() const { return capabilities.maxTextureUnits; }
    GLint getDefaultFramebuffer() const { return defaultFramebuffer; }
    FrameBuffer* getFrameBuffer() const { return frameBuffer; }
    const DrawState& getPendingState() const { return *nextState; }
    const DrawState& getCommittedState() const { return *currentState; }

private:
    DeviceGraphics();
    ~DeviceGraphics() override;

    template <typename T, typename... Components>
    void setUniformValue(uint32_t nameHash, Components... components);
    bool checkDraw(size_t base, int32_t count);
    void commitBlendState(bool full);
    void commitDepthState(bool full);
    void commitStencilState(bool full);
    void commitCullMode(bool full);
    void applyVertexAttributes(bool full);
    void commitTextures(bool full);
    void commitUniforms(bool programChanged);
    void issueBlendColor(uint32_t rgba);
    void attachTarget(GLenum attachment, RenderTarget* target);

    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissor[4] = {0, 0, 0, 0};
    int32_t drawCalls = 0;
    GLint defaultFramebuffer = 0;
    DeviceCapabilities capabilities;
    FrameBuffer* frameBuffer = nullptr;
    std::vector<int32_t> enabledAttributes;
    std::vector<int32_t> newAttributes;
    std::unordered_map<uint32_t, Uniform> uniforms;
    DrawState* nextState = nullptr;
    DrawState* currentState = nullptr;
    uint32_t heldBlendColor = 0xFFFFFFFF;  // what GL's blend colour is
    bool committedStateUnknown = false;
};

} // namespace kestrel::renderer
