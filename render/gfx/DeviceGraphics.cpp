/*
 * Records drawing state for a later commit, while viewport, scissor, frame buffer and clear calls
 * go to GL at once. The constructor reads the GL limits, brings GL to fixed starting values and
 * sizes the draw states and attribute tables from those limits. State setters write nextState,
 * uniform setters write a map keyed by name hash, and the texture setters write both, because a
 * sampler uniform carries the number of its texture unit. clear and the two restore methods read
 * currentState instead, since they must bring GL back to what was last committed.
 */
#include "render/gfx/DeviceGraphics.h"

#include "render/GLStateCache.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kestrel::renderer {
namespace {

// Stands for the process-wide reference that destroy drops. It is null before the first
// getInstance and again after destroy.
DeviceGraphics* instance = nullptr;

// GL leaves the output untouched when it rejects a name, so the starting zero is what a failed
// query returns. A limit of 0 then makes the range checks below refuse every index.
GLint glInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

DeviceGraphics* DeviceGraphics::getInstance() {
    if (instance == nullptr) {
        instance = new DeviceGraphics();
    }
    return instance;
}

DeviceGraphics* DeviceGraphics::existingInstance() {
    return instance;
}

void DeviceGraphics::destroy() {
    if (instance != nullptr) {
        // The global is cleared before the reference is dropped, so code that runs during the
        // device's destruction finds no device rather than one half torn down. Other holders may
        // keep the old device alive after this.
        DeviceGraphics* device = instance;
        instance = nullptr;
        device->dropReference();
    }
}

DeviceGraphics::DeviceGraphics() {
    capabilities.maxVertexTextures = glInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS);
    // GL counts single components here, while shaders declare vec4 uniforms of four components
    // each: a reported 4096 becomes 1024.
    capabilities.maxFragUniforms = glInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
    capabilities.maxTextureUnits = glInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    capabilities.maxVertexAttributes = glInteger(GL_MAX_VERTEX_ATTRIBS);
    capabilities.maxDrawBuffers = glInteger(GL_MAX_DRAW_BUFFERS);
    capabilities.maxColorAttachments = glInteger(GL_MAX_COLOR_ATTACHMENTS);
    capabilities.maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
    capabilities.maxRenderbufferSize = glInteger(GL_MAX_RENDERBUFFER_SIZE);
    kestrel::writeLog("D/renderer (626): Device caps: maxVextexTextures: %d, maxFragUniforms: %d, maxTextureUints: %d, "
                      "maxVertexAttributes: %d, maxDrawBuffers: %d, maxColorAttatchments: %d",
                      capabilities.maxVertexTextures, capabilities.maxFragUniforms, capabilities.maxTextureUnits,
                      capabilities.maxVertexAttributes, capabilities.maxDrawBuffers, capabilities.maxColorAttachments);

    // Every value is set outright, because the context may carry settings from earlier use. Later
    // commits issue only what differs from the committed state, so a stray setting here could go
    // on affecting draws unnoticed.
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    // Matches the initial heldBlendColor of 0xFFFFFFFF, which is this colour packed as four bytes
    // of 255.
    glBlendColor(1, 1, 1, 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_FALSE);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthRange(0, 1);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glClearDepth(1);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    // Arrays left enabled by an earlier owner would point the first draws at
    // buffers this device knows nothing of.
    glCacheDisableAllVertexAttribArrays(GLuint(std::max(capabilities.maxVertexAttributes, 0)));

    // A negative limit cast straight to size_t would become a huge length, so anything not above
    // zero gives empty tables. Otherwise there is one entry per attribute location.
    const size_t attributes = capabilities.maxVertexAttributes > 0 ? size_t(capabilities.maxVertexAttributes) : 0;
    enabledAttributes.assign(attributes, 0);
    newAttributes.assign(attributes, 0);
    currentState = new DrawState();
    nextState = new DrawState();
    // Both states are grown alike, since draw swaps them and each takes its turn as the pending
    // one. With 16 units the argument is 17, while setTexture accepts slots 0 to 15.
    const size_t units = capabilities.maxTextureUnits > 0 ? size_t(capabilities.maxTextureUnits) : 0;
    currentState->growTextureUnits(units + 1);
    nextState->growTextureUnits(units + 1);
    // The window system or a host toolkit may draw into a frame buffer other than 0, so the
    // current binding is remembered. It has to be read before setFrameBuffer first binds something
    // else.
    defaultFramebuffer = glInteger(GL_FRAMEBUFFER_BINDING);
}

DeviceGraphics::~DeviceGraphics() {
    // Covers a device whose last reference goes without destroy, which would leave the global
    // dangling. After destroy the global is null or already names a newer device, and the
    // comparison keeps that one in place.
    if (instance == this) {
        instance = nullptr;
    }
    releaseRetained(frameBuffer);
    delete nextState;
    delete currentState;
}

void DeviceGraphics::setBlendColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    // Red lands in the top byte and alpha in the lowest: 0x11, 0x22, 0x33, 0x44 give 0x11223344.
    // Widening to uint32_t first keeps a red of 128 or more from being shifted into the sign bit
    // of an int.
    nextState->blendColor = uint32_t{red} << 24 | uint32_t{green} << 16 | uint32_t{blue} << 8 | alpha;
}

void DeviceGraphics::setBlendEquation(GLenum equation) {
    // One flag serves both blend equations and blend functions, so the last of the four blend
    // setters called decides it for both. The separate alpha values keep what they had.
    nextState->blendSeparate = false;
    nextState->blendEquation = equation;
}

void DeviceGraphics::setBlendEquationSeparate(GLenum equation, GLenum alphaEquation) {
    nextState->blendSeparate = true;
    nextState->blendEquation = equation;
    nextState->blendAlphaEquation = alphaEquation;
}

void DeviceGraphics::setBlendFunc(GLenum src, GLenum dst) {
    nextState->blendSeparate = false;
    nextState->blendSrc = src;
    nextState->blendDst = dst;
}

void DeviceGraphics::setBlendFuncSeparate(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    nextState->blendSeparate = true;
    nextState->blendSrc = src;
    nextState->blendDst = dst;
    nextState->blendSrcAlpha = srcAlpha;
    nextState->blendDstAlpha = dstAlpha;
}

void DeviceGraphics::setStencilFunc(GLenum func, int32_t ref, uint32_t mask) {
    DrawState& s = *nextState;
    s.stencilSeparate = false;
    // Both faces are written even though the flag is cleared, so a later call for one face alone
    // leaves the other with these values.
    s.stencilFuncFront = s.stencilFuncBack = func;
    s.stencilRefFront = s.stencilRefBack = ref;
    s.stencilMaskFront = s.stencilMaskBack = mask;
}

void DeviceGraphics::setStencilFuncFront(GLenum func, int32_t ref, uint32_t mask) {
    DrawState& s = *nextState;
    // Only the front values change. The back face keeps what an earlier setStencilFunc or
    // setStencilFuncBack gave it in this pending state.
    s.stencilSeparate = true;
    s.stencilFuncFront = func;
    s.stencilRefFront = ref;
    s.stencilMaskFront = mask;
}

void DeviceGraphics::setStencilFuncBack(GLenum func, int32_t ref, uint32_t mask) {
    DrawState& s = *nextState;
    s.stencilSeparate = true;
    s.stencilFuncBack = func;
    s.stencilRefBack = ref;
    s.stencilMaskBack = mask;
}

void DeviceGraphics::setStencilOp(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    DrawState& s = *nextState;
    // Leaves stencilSeparate as it stands: a function set for one face earlier stays separate, and
    // the operations are the same on both faces either way.
    s.stencilFailOpFront = s.stencilFailOpBack = failOp;
    s.stencilZFailOpFront = s.stencilZFailOpBack = zFailOp;
    s.stencilZPassOpFront = s.stencilZPassOpBack = zPassOp;
    s.stencilWriteMaskFront = s.stencilWriteMaskBack = writeMask;
}

void DeviceGraphics::setStencilOpFront(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    DrawState& s = *nextState;
    s.stencilSeparate = true;
    s.stencilFailOpFront = failOp;
    s.stencilZFailOpFront = zFailOp;
    s.stencilZPassOpFront = zPassOp;
    s.stencilWriteMaskFront = writeMask;
}

void DeviceGraphics::setStencilOpBack(GLenum failOp, GLenum zFailOp, GLenum zPassOp, uint32_t writeMask) {
    DrawState& s = *nextState;
    s.stencilSeparate = true;
    s.stencilFailOpBack = failOp;
    s.stencilZFailOpBack = zFailOp;
    s.stencilZPassOpBack = zPassOp;
    s.stencilWriteMaskBack = writeMask;
}

bool DeviceGraphics::setVertexBuffer(int32_t stream, VertexBuffer* buffer, int32_t startVertex) {
    // The check comes before any write and before the casts to size_t, where a negative stream
    // would turn into a huge index.
    if (stream < 0 || stream >= capabilities.maxVertexAttributes || startVertex < 0) {
        KESTREL_RENDER_LOG("W", "Can not set vertex buffer at stream %d from vertex %d: streams run from 0 to %d",
                           stream, startVertex, capabilities.maxVertexAttributes - 1);
        return false;
    }
    nextState->setVertexBuffer(size_t(stream), buffer);
    nextState->setVertexBufferOffset(size_t(stream), startVertex);
    // Keeps the highest stream set in this pending state. Setting stream 2 and then stream 0
    // leaves 2, and passing a null buffer does not lower it.
    if (nextState->maxStream < stream) {
        nextState->maxStream = stream;
    }
    return true;
}

bool DeviceGraphics::setTexture(uint32_t nameHash, Texture* texture, int32_t slot) {
    if (slot >= capabilities.maxTextureUnits) {
        kestrel::writeLog("W/renderer (352): Can not set texture %zu at stage %d, max texture exceed: %d",
                          size_t{nameHash}, slot, capabilities.maxTextureUnits);
        return false;
    }
    if (slot < 0) {
        KESTREL_RENDER_LOG("W", "Can not set texture %zu at stage %d: stages start at 0", size_t{nameHash}, slot);
        return false;
    }
    nextState->setTexture(size_t(slot), texture);
    // A GLSL sampler holds a unit number, not a texture name, so the slot itself is the uniform's
    // value. Putting a different texture on the same slot leaves the uniform unchanged, and it is
    // not marked dirty.
    setUniformInt(nameHash, slot);
    return true;
}

bool DeviceGraphics::setTextureArray(uint32_t nameHash, const std::vector<Texture*>& textures,
                                     const std::vector<int32_t>& slots) {
    // The clamp matters for the cast: a negative limit would become a huge size_t and let any
    // array through. With 16 units, 15 textures pass and 16 are refused.
    if (textures.size() >= size_t(std::max(capabilities.maxTextureUnits, 0))) {
        kestrel::writeLog("W/renderer (366): Can not set %d textures for %zu, max texture exceed: %d",
                          int(textures.size()), size_t{nameHash}, capabilities.maxTextureUnits);
        return false;
    }
    if (slots.size() < textures.size()) {
        KESTREL_RENDER_LOG("W", "Can not set %d textures for %zu with %d stages", int(textures.size()),
                           size_t{nameHash}, int(slots.size()));
        return false;
    }
    // Every slot is checked before the first texture is set, so a bad one at the end of the list
    // cannot leave the pending state half changed. Slots beyond the number of textures are checked
    // too, because they also go into the uniform below.
    for (int32_t slot : slots) {
        if (slot < 0 || slot >= capabilities.maxTextureUnits) {
            KESTREL_RENDER_LOG("W", "Can not set textures for %zu at stage %d: stages run from 0 to %d",
                               size_t{nameHash}, slot, capabilities.maxTextureUnits - 1);
            return false;
        }
    }
    for (size_t i = 0; i < textures.size(); ++i) {
        nextState->setTexture(size_t(slots[i]), textures[i]);
    }
    setUniformiv(nameHash, slots.size(), slots.data(), int32_t(slots.size()));
    return true;
}

// Copies the bytes, so the caller's memory need not outlive the call. A hash seen for the first
// time is stored as dirty, and a known one becomes dirty only when its bytes change.
void DeviceGraphics::setUniform(uint32_t nameHash, const void* value, size_t bytes, bool isInteger, int32_t count) {
    auto found = uniforms.find(nameHash);
    if (found == uniforms.end()) {
        Uniform& uniform = uniforms[nameHash];
        // A null value gives an empty range, so the entry exists but holds no bytes.
        uniform.value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + (value ? bytes : 0));
        uniform.count = count;
        uniform.isInteger = isInteger;
        uniform.dirty = true;
        return;
    }
    Uniform& uniform = found->second;
    // Sizes are compared first, so memcmp never reads past the stored bytes. The comparison is by
    // bits: 0.0 and -0.0 count as different, while a NaN with the same bits counts as equal.
    if (uniform.value.size() == bytes && (bytes == 0 || (value && std::memcmp(uniform.value.data(), value, bytes) == 0))) {
        return;  // the value it holds: GL has it already, or will get it from the next draw
    }
    uniform.dirty = true;
    if (uniform.value.size() != bytes) {
        uniform.value.resize(bytes);
        uniform.count = count;
    }
    if (value && bytes) {
        std::memcpy(uniform.value.data(), value, bytes);
    }
}

// One value of n 32-bit components, integers or floats.
template <typename T, typename... Components>
void DeviceGraphics::setUniformValue(uint32_t nameHash, Components... components) {
    // The number of arguments sets the array length: setUniformFloat3 builds float[3] and passes
    // 12 bytes with an element count of 1. The cast also makes explicit any conversion that the
    // braces would reject as narrowing.
    const T value[] = {static_cast<T>(components)...};
    setUniform(nameHash, value, sizeof value, std::is_integral<T>::value, 1);
}

void DeviceGraphics::setUniformInt(uint32_t nameHash, int32_t i) {
    setUniformValue<int32_t>(nameHash, i);
}
void DeviceGraphics::setUniformInt2(uint32_t nameHash, int32_t i1, int32_t i2) {
    setUniformValue<int32_t>(nameHash, i1, i2);
}
void DeviceGraphics::setUniformInt3(uint32_t nameHash, int32_t i1, int32_t i2, int32_t i3) {
    setUniformValue<int32_t>(nameHash, i1, i2, i3);
}
void DeviceGraphics::setUniformInt4(uint32_t nameHash, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
    setUniformValue<int32_t>(nameHash, i1, i2, i3, i4);
}
void DeviceGraphics::setUniformiv(uint32_t nameHash, size_t count, const int32_t* values, int32_t elementCount) {
    // count is in 32-bit components and elementCount in array elements. Four ivec3 values are
    // count 12 and elementCount 4, stored as 48 bytes.
    setUniform(nameHash, values, count * sizeof(int32_t), true, elementCount);
}
void DeviceGraphics::setUniformFloat(uint32_t nameHash, float f) {
    setUniformValue<float>(nameHash, f);
}
void DeviceGraphics::setUniformFloat2(uint32_t nameHash, float f1, float f2) {
    setUniformValue<float>(nameHash, f1, f2);
}
void DeviceGraphics::setUniformFloat3(uint32_t nameHash, float f1, float f2, float f3) {
    setUniformValue<float>(nameHash, f1, f2, f3);
}
void DeviceGraphics::setUniformFloat4(uint32_t nameHash, float f1, float f2, float f3, float f4) {
    setUniformValue<float>(nameHash, f1, f2, f3, f4);
}
void DeviceGraphics::setUniformfv(uint32_t nameHash, size_t count, const float* values, int32_t elementCount) {
    setUniform(nameHash, values, count * sizeof(float), false, elementCount);
}
void DeviceGraphics::setUniformVec2(uint32_t nameHash, const Vec2& v) {
    setUniformValue<float>(nameHash, v.x, v.y);
}
void DeviceGraphics::setUniformVec3(uint32_t nameHash, const Vec3& v) {
    setUniformValue<float>(nameHash, v.x, v.y, v.z);
}
void DeviceGraphics::setUniformVec4(uint32_t nameHash, const Vec4& v) {
    setUniformValue<float>(nameHash, v.x, v.y, v.z, v.w);
}
void DeviceGraphics::setUniformMat2(uint32_t nameHash, const float* m4) {
    setUniform(nameHash, m4, 4 * sizeof(float), false, 1);
}
void DeviceGraphics::setUniformMat3(uint32_t nameHash, const float* m9) {
    setUniform(nameHash, m9, 9 * sizeof(float), false, 1);
}
void DeviceGraphics::setUniformMat4(uint32_t nameHash, const Mat4& m) {
    // sizeof gives the whole matrix only while m.m is an array member; with a pointer there, just
    // the pointer's size would be copied.
    setUniform(nameHash, m.m, sizeof m.m, false, 1);
}
void DeviceGraphics::setUniformMat4(uint32_t nameHash, const float* m16) {
    setUniform(nameHash, m16, 16 * sizeof(float), false, 1);
}

const DeviceGraphics::Uniform* DeviceGraphics::getUniform(uint32_t nameHash) const {
    auto found = uniforms.find(nameHash);
    // The pointer stays good while other uniforms are added, since unordered_map does not move its
    // elements when it rehashes. The contents it shows change with the next setUniform for the
    // same hash.
    return found == uniforms.end() ? nullptr : &found->second;
}

void DeviceGraphics::setViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    // An unchanged rectangle costs no GL call. This holds only while viewport changes go through
    // the device, and setFrameBuffer clears the copy to force a fresh call.
    if (viewport[0] != x || viewport[1] != y || viewport[2] != width || viewport[3] != height) {
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = width;
        viewport[3] = height;
        glCacheViewport(x, y, width, height);
    }
}

void DeviceGraphics::setScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (scissor[0] != x || scissor[1] != y || scissor[2] != width || scissor[3] != height) {
        scissor[0] = x;
        scissor[1] = y;
        scissor[2] = width;
        scissor[3] = height;
        glCacheScissor(x, y, width, height);
    }
}

void DeviceGraphics::attachTarget(GLenum attachment, RenderTarget* target) {
    // The dynamic type picks the GL call: a Texture2D is attached at mip level 0, and any other
    // target is taken as a renderbuffer. The target must not be null, which the callers check.
    if (auto* texture = dynamic_cast<Texture2D*>(target)) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture->getHandle(), 0);
    } else {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, target->getHandle());
    }
}

bool DeviceGraphics::setFrameBuffer(FrameBuffer* target) {
    if (target == frameBuffer) {
        return true;
    }
    // Forgets the remembered viewport, so the next setViewport with a real size reaches GL even if
    // it repeats the rectangle used for the previous target. The scissor copy is kept.
    viewport[0] = viewport[1] = viewport[2] = viewport[3] = 0;
    assignRetained(frameBuffer, target);
    if (target == nullptr) {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(defaultFramebuffer));
        return true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target->getHandle());
    const std::vector<Texture2D*>& colors = target->getColorBuffers();
    const size_t attachable = size_t(std::max(capabilities.maxColorAttachments, 0));
    // A null colour entry attaches texture 0, which detaches whatever was at that point. Colours
    // beyond the attachment limit are ignored.
    for (size_t i = 0; i < colors.size() && i < attachable; ++i) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                               colors[i] ? colors[i]->getHandle() : 0, 0);
    }
    // Attachments stay with a GL frame buffer object between binds, so points left over from a
    // longer colour list must be emptied. With 8 points and 2 colours, points 2 to 7 are cleared
    // here.
    for (size_t i = colors.size(); i < attachable; ++i) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, 0, 0);
    }
    if (RenderTarget* depth = target->getDepthBuffer()) {
        attachTarget(GL_DEPTH_ATTACHMENT, depth);
    }
    if (RenderTarget* stencil = target->getStencilBuffer()) {
        attachTarget(GL_STENCIL_ATTACHMENT, stencil);
    }
    // Goes last because the combined point sets both depth and stencil in GL, so it replaces
    // either one attached just above.
    if (RenderTarget* depthStencil = target->getDepthStencilBuffer()) {
        attachTarget(GL_DEPTH_STENCIL_ATTACHMENT, depthStencil);
    }
    // Completeness can be judged only once the attachments are in place. On failure the target
    // stays bound and stays the current frame buffer, so the caller has to choose another one
    // itself.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        kestrel::writeLog("E/renderer (127): Framebuffer status error: 0x%x", status);
        return false;
    }
    return true;
}

void DeviceGraphics::clear(uint8_t flags, const float* color, double depth, int32_t stencil) {
    GLbitfield bits = 0;
    if (flags & ClearColor) {
        // Without a colour the clear uses the one GL already holds: that of the last clear that
        // gave one, or the transparent black set by the constructor.
        if (color) {
            glClearColor(color[0], color[1], color[2], color[3]);
        }
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & ClearDepth) {
        glClearDepth(depth);
        glEnable(GL_DEPTH_TEST);
        // glClear obeys the depth mask, so with writes off the depth buffer would keep its old
        // contents.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    // GL still holds the committed values, not the pending ones, so these decide what has to be
    // changed and put back. The pending state is not touched by a clear.
    const DrawState& committed = *currentState;
    // A stencil clear writes only the bits of the write mask; the committed
    // mask may be a mask level's single bit.
    const bool narrowStencilMask =
        committed.stencilWriteMaskFront != 0xFF || committed.stencilWriteMaskBack != 0xFF;
    if (flags & ClearStencil) {
        glClearStencil(stencil);
        bits |= GL_STENCIL_BUFFER_BIT;
        if (narrowStencilMask) {
            glStencilMask(0xFF);
        }
    }
    glClear(bits);
    // Each face gets its own committed mask back. Otherwise the next draw would find its mask
    // equal to the committed one, issue nothing, and write stencil bits through 0xFF.
    if ((flags & ClearStencil) && narrowStencilMask) {
        glStencilMaskSeparate(GL_FRONT, committed.stencilWriteMaskFront);
        glStencilMaskSeparate(GL_BACK, committed.stencilWriteMaskBack);
    }
    if (flags & ClearDepth) {
        if (!committed.depthTest) {
            glDisable(GL_DEPTH_TEST);
        } else {
            if (!committed.depthWrite) {
                glDepthMask(GL_FALSE);
            }
            // GL_ALWAYS was set above, so a committed GL_ALWAYS needs no further call, while a
            // committed GL_LESS is issued again.
            if (committed.depthFunc != GL_ALWAYS) {
                glDepthFunc(committed.depthFunc);
            }
        }
    }
}

void DeviceGraphics::restoreIndexBuffer() {
    // Uses the committed buffer because draw compares against it: a buffer left bound by an upload
    // would go unnoticed when the next draw uses the same index buffer. With none committed, the
    // binding goes back to 0.
    IndexBuffer* buffer = currentState->getIndexBuffer();
    glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer ? buffer->getHandle() : 0);
}

void DeviceGraphics::restoreTexture(uint32_t unit) {
    // Reads the committed state for the same reason as restoreIndexBuffer. The bind acts on
    // whichever unit is active, so unit only selects the texture to look up.
    Texture* texture = currentState->getTexture(unit);
    if (texture) {
        glBindTexture(texture->getTarget(), texture->getHandle());
    } else {
        // With no committed texture there is no target to ask for, so only the GL_TEXTURE_2D
        // binding is emptied; other targets on the unit keep theirs.
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

} // namespace kestrel::renderer
