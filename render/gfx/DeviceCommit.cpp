// The draw of the graphics device: the check of a draw against its program and
// buffers, and the commit of each part of the pending state that differs from
// the committed one (all of it after invalidateCommittedState).
#include "render/GLStateCache.h"
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Program.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace kestrel::renderer {
namespace {

bool usesConstantColor(const DrawState& s) {
    auto constant = [](GLenum factor) {
        return factor == GL_CONSTANT_COLOR || factor == GL_ONE_MINUS_CONSTANT_COLOR;
    };
    return constant(s.blendSrc) || constant(s.blendDst);
}

// Sends function and equation together. The plain calls set colour and alpha alike, so the alpha
// fields count only when blendSeparate is on.
void applyBlendMode(const DrawState& s) {
    if (s.blendSeparate) {
        glBlendFuncSeparate(s.blendSrc, s.blendDst, s.blendSrcAlpha, s.blendDstAlpha);
        glBlendEquationSeparate(s.blendEquation, s.blendAlphaEquation);
    } else {
        glBlendFunc(s.blendSrc, s.blendDst);
        glBlendEquation(s.blendEquation);
    }
}

void applyStencilFace(GLenum face, GLenum func, GLint ref, GLuint mask, GLuint writeMask, GLenum fail, GLenum zFail,
                      GLenum zPass) {
    glStencilFuncSeparate(face, func, ref, mask);
    glStencilMaskSeparate(face, writeMask);
    glStencilOpSeparate(face, fail, zFail, zPass);
}

void applyStencilState(const DrawState& s) {
    if (s.stencilSeparate) {
        applyStencilFace(GL_FRONT, s.stencilFuncFront, s.stencilRefFront, s.stencilMaskFront, s.stencilWriteMaskFront,
                         s.stencilFailOpFront, s.stencilZFailOpFront, s.stencilZPassOpFront);
        applyStencilFace(GL_BACK, s.stencilFuncBack, s.stencilRefBack, s.stencilMaskBack, s.stencilWriteMaskBack,
                         s.stencilFailOpBack, s.stencilZFailOpBack, s.stencilZPassOpBack);
    } else {
        // The plain calls set both faces, so without separate stencil the front fields serve front
        // and back, and the back fields are ignored.
        glStencilFunc(s.stencilFuncFront, s.stencilRefFront, s.stencilMaskFront);
        glStencilMask(s.stencilWriteMaskFront);
        glStencilOp(s.stencilFailOpFront, s.stencilZFailOpFront, s.stencilZPassOpFront);
    }
}

// The changed parts of one face's stencil state when both states are separate.
void applyStencilFaceChanges(GLenum face, const DrawState& c, const DrawState& n, bool front) {
    // Gathers one face's seven fields in the order in which the bindings below unpack them; the
    // two orders must match.
    const auto pick = [front](const DrawState& s) {
        return front ? std::make_tuple(s.stencilFuncFront, s.stencilRefFront, s.stencilMaskFront,
                                       s.stencilWriteMaskFront, s.stencilFailOpFront, s.stencilZFailOpFront,
                                       s.stencilZPassOpFront)
                     : std::make_tuple(s.stencilFuncBack, s.stencilRefBack, s.stencilMaskBack,
                                       s.stencilWriteMaskBack, s.stencilFailOpBack, s.stencilZFailOpBack,
                                       s.stencilZPassOpBack);
    };
    const auto [cFunc, cRef, cMask, cWrite, cFail, cZFail, cZPass] = pick(c);
    const auto [nFunc, nRef, nMask, nWrite, nFail, nZFail, nZPass] = pick(n);
    // One GL call carries function, reference and mask, so a change in one resends all three. A
    // reference going from 1 to 3 with the rest equal costs this call only.
    if (cFunc != nFunc || cRef != nRef || cMask != nMask) {
        glStencilFuncSeparate(face, nFunc, nRef, nMask);
    }
    if (cWrite != nWrite) {
        glStencilMaskSeparate(face, nWrite);
    }
    if (cFail != nFail || cZFail != nZFail || cZPass != nZPass) {
        glStencilOpSeparate(face, nFail, nZFail, nZPass);
    }
}

// Whole vertices of a stream a draw may read, from its start vertex; -1 when
// the stream cannot be read at all.
int64_t readableVertices(const VertexBuffer& buffer, int32_t startVertex) {
    const VertexFormat* format = buffer.getFormat();
    if (format == nullptr || format->getBytes() == 0) {
        return -1;
    }
    // 100 bytes of 20-byte vertices from start 2 leave 3. A start past the end gives 0 rather than
    // a negative number, because -1 is kept for a stream that cannot be read.
    return std::max<int64_t>(0, int64_t{buffer.getBytes()} / format->getBytes() - startVertex);
}

} // namespace

// Red is in the top byte: 0xFF800040 becomes about 1.0, 0.502, 0.0, 0.251. heldBlendColor notes
// what was last sent, which can differ from the committed state's blendColor.
void DeviceGraphics::issueBlendColor(uint32_t rgba) {
    glBlendColor(float(rgba >> 24) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                 float(rgba & 0xFF) / 255.0f);
    heldBlendColor = rgba;
}

// Sends the differences between the pending and the committed state. Fields that change while
// blending stays off are not sent; this works because turning blending on sends the whole mode
// again.
void DeviceGraphics::commitBlendState(bool full) {
    const DrawState& c = *currentState;
    const DrawState& n = *nextState;
    if (full || c.blend != n.blend) {
        if (!n.blend) {
            glDisable(GL_BLEND);
            return;
        }
        glEnable(GL_BLEND);
        // Outside a full commit the colour goes out only if usesConstantColor reports a use and
        // the colour last sent is another one.
        if (full || (usesConstantColor(n) && n.blendColor != heldBlendColor)) {
            issueBlendColor(n.blendColor);
        }
        applyBlendMode(n);
        return;
    }
    if (!n.blend) {
        return;
    }
    // A draw that turned blending on without a constant factor did not send
    // its colour, so GL's may differ from the committed one.
    if (c.blendColor != n.blendColor || (usesConstantColor(n) && n.blendColor != heldBlendColor)) {
        issueBlendColor(n.blendColor);
    }
    // A switch between the shared and the separate form sends the whole mode, because the
    // comparisons below assume that both states use the same form.
    if (c.blendSeparate != n.blendSeparate) {
        applyBlendMode(n);
        return;
    }
    if (n.blendSeparate) {
        if (c.blendSrc != n.blendSrc || c.blendDst != n.blendDst || c.blendSrcAlpha != n.blendSrcAlpha ||
            c.blendDstAlpha != n.blendDstAlpha) {
            glBlendFuncSeparate(n.blendSrc, n.blendDst, n.blendSrcAlpha, n.blendDstAlpha);
        }
        if (c.blendEquation != n.blendEquation || c.blendAlphaEquation != n.blendAlphaEquation) {
            glBlendEquationSeparate(n.blendEquation, n.blendAlphaEquation);
        }
    } else {
        if (c.blendSrc != n.blendSrc || c.blendDst != n.blendDst) {
            glBlendFunc(n.blendSrc, n.blendDst);
        }
        if (c.blendEquation != n.blendEquation) {
            glBlendEquation(n.blendEquation);
        }
    }
}

void DeviceGraphics::commitDepthState(bool full) {
    const DrawState& c = *currentState;
    // Not const, because a request to write without testing is rewritten below. The rewritten
    // state becomes the committed one after the draw.
    DrawState& n = *nextState;
    if (!n.depthTest && n.depthWrite) {
        // Depth writes need the test enabled: write everything, test nothing.
        // The pending state says so, so a repeated draw finds nothing changed.
        n.depthTest = true;
        n.depthFunc = GL_ALWAYS;
    }
    if (full || c.depthTest != n.depthTest) {
        if (!n.depthTest) {
            // Function and write mask are left unsent here; turning the test on again sends both.
            glDisable(GL_DEPTH_TEST);
            return;
        }
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(n.depthFunc);
        glDepthMask(n.depthWrite ? GL_TRUE : GL_FALSE);
        return;
    }
    if (n.depthTest) {
        if (c.depthWrite != n.depthWrite) {
            glDepthMask(n.depthWrite ? GL_TRUE : GL_FALSE);
        }
        if (c.depthFunc != n.depthFunc) {
            glDepthFunc(n.depthFunc);
        }
    }
}

// A change of the test sends the whole stencil state. While the test stays on, only the groups
// that differ go out; while it stays off nothing does, and what changed meanwhile is caught up
// when it turns on.
void DeviceGraphics::commitStencilState(bool full) {
    const DrawState& c = *currentState;
    const DrawState& n = *nextState;
    if (full || c.stencilTest != n.stencilTest) {
        if (n.stencilTest) {
            glEnable(GL_STENCIL_TEST);
        }
        // Sent also when the test is being turned off. The write mask still matters then, because
        // it limits glClear on the stencil buffer.
        applyStencilState(n);
        if (!n.stencilTest) {
            glDisable(GL_STENCIL_TEST);
        }
        return;
    }
    if (!n.stencilTest) {
        return;
    }
    // After a shared commit GL's back face holds the front values, not the committed back fields,
    // so comparing field by field across the switch could miss a difference.
    if (c.stencilSeparate != n.stencilSeparate) {
        applyStencilState(n);
        return;
    }
    if (n.stencilSeparate) {
        applyStencilFaceChanges(GL_FRONT, c, n, true);
        applyStencilFaceChanges(GL_BACK, c, n, false);
        return;
    }
    if (c.stencilFuncFront != n.stencilFuncFront || c.stencilRefFront != n.stencilRefFront ||
        c.stencilMaskFront != n.stencilMaskFront) {
        glStencilFunc(n.stencilFuncFront, n.stencilRefFront, n.stencilMaskFront);
    }
    if (c.stencilWriteMaskFront != n.stencilWriteMaskFront) {
        glStencilMask(n.stencilWriteMaskFront);
    }
    if (c.stencilFailOpFront != n.stencilFailOpFront || c.stencilZFailOpFront != n.stencilZFailOpFront ||
        c.stencilZPassOpFront != n.stencilZPassOpFront) {
        glStencilOp(n.stencilFailOpFront, n.stencilZFailOpFront, n.stencilZPassOpFront);
    }
}

// A mode of 0 means no culling; another value goes to glCullFace as it is. Going from one face to
// the other enables GL_CULL_FACE again, which changes nothing.
void DeviceGraphics::commitCullMode(bool full) {
    const GLenum mode = nextState->cullMode;
    if (!full && currentState->cullMode == mode) {
        return;
    }
    if (mode == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(mode);
    }
}

// Points the program's attributes at the streams that carry them and turns off the arrays this
// draw does not feed. enabledAttributes mirrors what is on in GL, newAttributes marks what this
// draw uses. The program is dereferenced without a test, so checkDraw must have passed first.
void DeviceGraphics::applyVertexAttributes(bool full) {
    const DrawState& c = *currentState;
    const DrawState& n = *nextState;
    Program* program = n.getProgram();
    // The pointers depend on the program, the buffers and their start offsets. If these are as
    // committed, GL already has the pointers and nothing is sent.
    if (!full && n.maxStream == c.maxStream && program == c.getProgram()) {
        bool same = true;
        for (int32_t s = 0; s <= n.maxStream && same; ++s) {
            same = n.getVertexBuffer(size_t(s)) == c.getVertexBuffer(size_t(s)) &&
                   n.getVertexBufferOffset(size_t(s)) == c.getVertexBufferOffset(size_t(s));
        }
        if (same) {
            return;
        }
    }
    // Emptied for each draw, so the last loop can tell which enabled locations went unused.
    std::fill(newAttributes.begin(), newAttributes.end(), 0);
    const int32_t locations = int32_t(enabledAttributes.size());
    for (int32_t s = 0; s <= n.maxStream; ++s) {
        VertexBuffer* buffer = n.getVertexBuffer(size_t(s));
        if (buffer == nullptr) {
            continue;
        }
        // glVertexAttribPointer records the buffer bound at the time of the call, so the bind must
        // come before this stream's pointers.
        glCacheBindBuffer(GL_ARRAY_BUFFER, buffer->getHandle());
        const VertexFormat* format = buffer->getFormat();
        const size_t start = size_t(n.getVertexBufferOffset(size_t(s)));
        for (const Program::Attribute& attribute : program->getAttributes()) {
            const VertexFormat::Element* element = format ? format->getElement(attribute.hash) : nullptr;
            if (element == nullptr || element->type == 0) {
                kestrel::writeLog("W/renderer (1058): Can not find vertex attribute: %s", attribute.name.c_str());
                continue;
            }
            const int32_t location = attribute.location;
            if (location < 0 || location >= locations) {
                continue;  // a built-in attribute, fed by GL itself
            }
            // A full commit enables the location even if the mirror says it is on, since the
            // mirror may no longer match GL.
            if (enabledAttributes[size_t(location)] == 0 || full) {
                glCacheEnableVertexAttribArray(GLuint(location));
                enabledAttributes[size_t(location)] = 1;
            }
            newAttributes[size_t(location)] = 1;
            // The stream's start counts vertices, not bytes: an element at offset 12 with stride
            // 20 and start 3 begins at byte 72. If two streams carry the same attribute, the later
            // one's pointer stays.
            const size_t offset = element->offset + size_t{element->stride} * start;
            glCacheVertexAttribPointer(GLuint(location), GLint(element->num), element->type,
                                       element->normalize ? GL_TRUE : GL_FALSE, GLsizei(element->stride),
                                       reinterpret_cast<const void*>(offset));
        }
    }
    // An array left on without a pointer from this draw would still be read by GL from its old
    // buffer, perhaps beyond its end.
    for (int32_t location = 0; location < locations; ++location) {
        if (enabledAttributes[size_t(location)] != 0 && newAttributes[size_t(location)] == 0) {
            glCacheDisableVertexAttribArray(GLuint(location));
            enabledAttributes[size_t(location)] = 0;
        }
    }
}

void DeviceGraphics::commitTextures(bool full) {
    const std::vector<Texture*>& pending = nextState->getTextureUnits();
    const std::vector<Texture*>& committed = currentState->getTextureUnits();
    for (size_t i = 0; i < pending.size(); ++i) {
        Texture* texture = pending[i];
        // An empty unit is skipped, so GL keeps the texture it had there. A unit beyond the end of
        // the committed list counts as changed.
        if (texture != nullptr && (full || i >= committed.size() || committed[i] != texture)) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(texture->getTarget(), texture->getHandle());
        }
    }
}

// Uniform values live in the GL program object, so after a program change the stored values are
// sent whether dirty or not; otherwise only the dirty ones are. A uniform without a stored value
// keeps what the program already holds.
void DeviceGraphics::commitUniforms(bool programChanged) {
    const Program* program = nextState->getProgram();
    for (const Program::Uniform& uniform : program->getUniforms()) {
        auto found = uniforms.find(uniform.hash);
        if (found == uniforms.end()) {
            continue;
        }
        Uniform& value = found->second;
        if (!programChanged && !value.dirty) {
            continue;
        }
        // Cleared whether or not the value can be set, so an unusable one is not reported again at
        // each draw with the same program.
        value.dirty = false;
        if (!uniform.applyUniform(value.value.data(), value.value.size(), value.isInteger, value.count) &&
            uniform.setter != nullptr) {
            KESTREL_RENDER_LOG("W", "Uniform %s was not set: its %zu bytes hold no whole value of type 0x%x",
                               uniform.name.c_str(), value.value.size(), static_cast<unsigned>(uniform.type));
        }
    }
}

// Runs before any commit, so a refused draw leaves the committed state as it was. It finds how
// many vertices the feeding streams can supply, then holds the draw's vertex range, or the largest
// index it uses, against that number.
bool DeviceGraphics::checkDraw(size_t base, int32_t count) {
    const DrawState& n = *nextState;
    const Program* program = n.getProgram();
    if (program == nullptr) {
        KESTREL_RENDER_LOG("W", "Draw refused: no program is set");
        return false;
    }
    if (n.maxStream == -1) {
        kestrel::writeLog("W/renderer (1014): VertexBuffer not assigned, please call setVertexBuffer before every draw.");
        return false;
    }
    if (count < 0) {
        KESTREL_RENDER_LOG("W", "Draw refused: negative count %d", count);
        return false;
    }
    // The vertices every stream that feeds an attribute holds from its start.
    int64_t vertices = std::numeric_limits<int64_t>::max();
    for (int32_t s = 0; s <= n.maxStream; ++s) {
        const VertexBuffer* buffer = n.getVertexBuffer(size_t(s));
        if (buffer == nullptr) {
            continue;
        }
        if (buffer->getHandle() == 0) {
            KESTREL_RENDER_LOG("W", "Draw refused: the vertex buffer of stream %d is destroyed", s);
            return false;
        }
        const VertexFormat* format = buffer->getFormat();
        // Only a stream with an attribute the program reads limits the draw; another bound buffer
        // may be shorter. The smallest one decides: streams of 10 and 6 vertices allow 6. If none
        // feeds an attribute, the limit stays at the largest int64_t.
        const bool feeds = format && std::any_of(program->getAttributes().begin(), program->getAttributes().end(),
                                                 [format](const Program::Attribute& attribute) {
                                                     return format->getElement(attribute.hash) != nullptr;
                                                 });
        if (feeds) {
            vertices = std::min(vertices, readableVertices(*buffer, n.getVertexBufferOffset(size_t(s))));
        }
    }
    if (vertices < 0) {
        KESTREL_RENDER_LOG("W", "Draw refused: a vertex buffer has a format without bytes");
        return false;
    }
    const IndexBuffer* indices = n.getIndexBuffer();
    if (indices == nullptr) {
        // Base 4 with count 6 uses vertices 4 to 9, so the buffers must hold 10. An empty draw
        // passes whatever its base.
        if (count > 0 && uint64_t(base) + uint64_t(count) > uint64_t(vertices)) {
            KESTREL_RENDER_LOG("W", "Draw refused: vertices %zu to %zu reach past the %lld in the vertex buffers", base,
                               base + size_t(count), static_cast<long long>(vertices));
            return false;
        }
        return true;
    }
    if (indices->getHandle() == 0) {
        KESTREL_RENDER_LOG("W", "Draw refused: the index buffer is destroyed");
        return false;
    }
    const uint32_t indexSize = IndexBuffer::indexSizeOf(indices->getFormat());
    // draw turns base into a byte offset with getBytesPerIndex, while GL steps by the size of the
    // format, so the two must agree.
    if (indexSize == 0 || indices->getBytesPerIndex() != indexSize) {
        KESTREL_RENDER_LOG("W", "Draw refused: index format 0x%x with %u bytes per index",
                           static_cast<unsigned>(indices->getFormat()), indices->getBytesPerIndex());
        return false;
    }
    uint32_t largest = 0;
    if (!indices->maxIndexIn(base, uint64_t(count), largest)) {
        KESTREL_RENDER_LOG("W", "Draw refused: indices %zu to %zu reach past the %u bytes of the index buffer", base,
                           base + size_t(count), indices->getBytes());
        return false;
    }
    // Indices start at 0: with 4 vertices, index 3 passes and index 4 is refused. An empty draw
    // reads no index, so it passes even when there are no vertices.
    if (count > 0 && int64_t{largest} >= vertices) {
        KESTREL_RENDER_LOG("W", "Draw refused: index %u reaches past the %lld vertices in the vertex buffers", largest,
                           static_cast<long long>(vertices));
        return false;
    }
    return true;
}

// Checks, commits, draws, then makes the pending state the committed one. The commit steps compare
// against currentState, so the swap has to wait until the last of them is done. The pending state
// is reset whether the draw runs or is refused, so callers set it up anew for each draw.
bool DeviceGraphics::draw(size_t base, int32_t count) {
    if (!checkDraw(base, count)) {
        nextState->reset();
        return false;
    }
    // The flag is cleared only after a draw has gone through, so a refused draw does not use up
    // the full commit.
    const bool full = committedStateUnknown;
    DrawState& n = *nextState;
    commitBlendState(full);
    commitDepthState(full);
    commitStencilState(full);
    commitCullMode(full);
    applyVertexAttributes(full);

    IndexBuffer* indices = n.getIndexBuffer();
    if (full || indices != currentState->getIndexBuffer()) {
        glCacheBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->getHandle() : 0);
    }
    Program* program = n.getProgram();
    const bool programChanged = full || program != currentState->getProgram();
    if (programChanged) {
        if (program->isLinked()) {
            // Made current here even when the cache holds it: a full commit
            // sets everything again.
            glUseProgram(program->getHandle());
            glCacheForgetProgram();
        } else {
            kestrel::writeLog("W/renderer (406): Failed to use program: has not linked yet.");
        }
    }
    commitTextures(full);
    // Uniform calls act on the program in use, so this has to follow glUseProgram.
    commitUniforms(programChanged);

    if (indices) {
        // base counts indices but GL wants bytes: base 6 with 2-byte indices starts at byte 12.
        glDrawElements(n.primitiveType, count, indices->getFormat(),
                       reinterpret_cast<const void*>(base * indices->getBytesPerIndex()));
    } else {
        glDrawArrays(n.primitiveType, GLint(base), count);
    }
    ++drawCalls;
    // The drawn state becomes the committed one, and the old committed object is emptied and
    // reused as the next pending state.
    std::swap(nextState, currentState);
    nextState->reset();
    committedStateUnknown = false;
    return true;
}

} // namespace kestrel::renderer
