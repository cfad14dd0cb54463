#include "render/GLStateCache.h"

#include "render/PixelUnpack.h"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace {

constexpr GLenum kUnpackFlipYWebGL = 0x9240;
constexpr GLenum kUnpackPremultiplyAlphaWebGL = 0x9241;
constexpr GLenum kUnpackColorspaceConversionWebGL = 0x9243;
constexpr CachedBindingName kNotRecorded = -1;

struct GLStateRecord {
    CachedBindingName arrayBuffer = kNotRecorded;
    CachedBindingName elementBuffer = kNotRecorded;
    CachedBindingName vertexArray = kNotRecorded;
    CachedBindingName program = kNotRecorded;  // recorded only when GL would take it again
    GLint unpackAlignment = -1;
    uint32_t enabledAttribs = 0;
    GLuint activeUnit = 0;  // from kCachedTextureUnits up: a unit the cache does not record
    bool flipY = false;
    bool premultiplyAlpha = false;
    GLuint offscreenFramebuffer = 0;
    GLuint windowFramebuffer = 0;
    bool downsampling = false;
    std::array<CachedTextureUnit, kCachedTextureUnits> units{};
    std::array<CachedVertexAttrib, kCachedVertexAttribs> attribs = initialAttribs();

    static constexpr std::array<CachedVertexAttrib, kCachedVertexAttribs> initialAttribs() {
        std::array<CachedVertexAttrib, kCachedVertexAttribs> records{};
        for (GLuint i = 0; i < kCachedVertexAttribs; ++i) {
            records[i].index = i;
        }
        return records;
    }

    // The attribute state belongs to the bound vertex array, so it is
    // forgotten with it.
    void forgetAttribs() {
        enabledAttribs = 0;
        attribs = initialAttribs();
    }
};

// Constant-initialised, so it is ready before any static initialiser runs.
static_assert((GLStateRecord{}, true), "the record must be constant-initialised");
GLStateRecord state;

// The programs whose last link through the cache succeeded and that were not
// deleted since: GL takes them again without an error.
std::unordered_set<GLuint>& linkedPrograms() {
    static std::unordered_set<GLuint> programs;
    return programs;
}

bool isCachedBufferTarget(GLenum target) {
    return target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER;
}

CachedBindingName& cachedBuffer(GLenum target) {
    return target == GL_ARRAY_BUFFER ? state.arrayBuffer : state.elementBuffer;
}

uint32_t attribBit(GLuint index) {
    return uint32_t{1} << index;
}

// GL refuses these pointer descriptions and keeps its state, so the cache
// must not record them either.
bool pointerAcceptedByGL(GLint size, GLsizei stride) {
    return ((size >= 1 && size <= 4) || size == GL_BGRA) && stride >= 0;
}

} // namespace

void glCacheActiveTexture(GLenum unit) {
    state.activeUnit = unit - GL_TEXTURE0;  // below GL_TEXTURE0 wraps to a large unit
    glActiveTexture(unit);
}

void glCacheBindBuffer(GLenum target, GLuint buffer) {
    if (isCachedBufferTarget(target)) {
        CachedBindingName& cached = cachedBuffer(target);
        if (cached == buffer) {
            return;
        }
        cached = buffer;
    }
    glBindBuffer(target, buffer);
}

void glCacheBindFramebuffer(GLenum target, GLuint framebuffer) {
    if (state.downsampling && target == GL_FRAMEBUFFER && framebuffer == state.windowFramebuffer) {
        framebuffer = state.offscreenFramebuffer;
    }
    glBindFramebuffer(target, framebuffer);
}

void glCacheBindTexture(GLenum target, GLuint texture) {
    if (state.activeUnit < kCachedTextureUnits) {
        state.units[state.activeUnit] = CachedTextureUnit{target, texture};
    }
    glBindTexture(target, texture);
}

void glCacheBindVertexArray(GLuint vertexArray) {
    if (state.vertexArray == vertexArray) {
        return;
    }
    state.vertexArray = vertexArray;
    // The element buffer and the attribute arrays are state of the vertex
    // array: after a switch GL holds the new array's values, not ours.
    state.elementBuffer = kNotRecorded;
    state.forgetAttribs();
    glBindVertexArray(vertexArray);
}

void glCacheDeleteBuffers(GLsizei count, const GLuint* buffers) {
    if (count > 0 && buffers == nullptr) {
        return;
    }
    for (GLsizei i = 0; i < count; ++i) {
        // GL unbinds a deleted buffer from every target it is bound to, and
        // the bound vertex array's attributes that read from it fall back to
        // no buffer (their offsets would then be read as addresses).
        if (state.arrayBuffer == buffers[i]) {
            state.arrayBuffer = kNotRecorded;
        }
        if (state.elementBuffer == buffers[i]) {
            state.elementBuffer = kNotRecorded;
        }
        if (buffers[i] == 0) {
            continue;
        }
        for (CachedVertexAttrib& attrib : state.attribs) {
            if (attrib.buffer == buffers[i]) {
                attrib.buffer = 0;
            }
        }
    }
    glDeleteBuffers(count, buffers);
}

void glCacheEnableVertexAttribArray(GLuint index) {
    if (index >= kCachedVertexAttribs || (state.enabledAttribs & attribBit(index))) {
        return;
    }
    state.enabledAttribs |= attribBit(index);
    glEnableVertexAttribArray(index);
}

void glCacheDisableVertexAttribArray(GLuint index) {
    if (index >= kCachedVertexAttribs || !(state.enabledAttribs & attribBit(index))) {
        return;
    }
    glDisableVertexAttribArray(index);
    state.enabledAttribs &= ~attribBit(index);
}

void glCacheVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, const void* offset) {
    if (index >= kCachedVertexAttribs) {
        return;
    }
    if (pointerAcceptedByGL(size, stride)) {
        state.attribs[index] =
            CachedVertexAttrib{index, state.arrayBuffer, size, type, normalized != GL_FALSE, stride, offset};
    }
    glVertexAttribPointer(index, size, type, normalized, stride, offset);
}

void glCachePixelStorei(GLenum pname, GLint param) {
    switch (pname) {
    case kUnpackFlipYWebGL:
        state.flipY = param != 0;
        return;
    case kUnpackPremultiplyAlphaWebGL:
        state.premultiplyAlpha = param != 0;
        return;
    case kUnpackColorspaceConversionWebGL:
        return;
    case GL_UNPACK_ALIGNMENT:
        if (state.unpackAlignment == param) {
            return;
        }
        state.unpackAlignment = param;
        break;
    default:
        break;
    }
    glPixelStorei(pname, param);
}

void glCacheUseProgram(GLuint program) {
    if (state.program == program) {
        return;
    }
    glUseProgram(program);
    const bool takenAgain = program == 0 || linkedPrograms().count(program) != 0;
    state.program = takenAgain ? CachedBindingName(program) : kNotRecorded;
}

void glCacheLinkProgram(GLuint program) {
    glLinkProgram(program);
    // Asked only of a program name, so the query adds no error of its own.
    GLint linked = GL_FALSE;
    if (program != 0 && glIsProgram(program) == GL_TRUE) {
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    if (linked == GL_TRUE) {
        // A program in use that links again runs its new executable at once.
        linkedPrograms().insert(program);
        return;
    }
    // One that fails keeps its old executable in use, but GL now refuses to
    // make it current: the next call must reach GL and report that.
    linkedPrograms().erase(program);
    if (state.program == program) {
        state.program = kNotRecorded;
    }
}

void glCacheDeleteProgram(GLuint program) {
    glDeleteProgram(program);
    if (program == 0) {
        return;
    }
    linkedPrograms().erase(program);
    if (state.program == program) {
        state.program = kNotRecorded;
    }
}

void glCacheForgetProgram() {
    state.program = kNotRecorded;
}

void glCacheScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    glScissor(x, y, width, height);
}

void glCacheViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glViewport(x, y, width, height);
}

UnpackedPixels glCacheFlipAndPremultiply(GLenum format, GLenum type, GLsizei width, GLsizei height,
                                         GLint alignment, size_t length, const void* pixels,
                                         std::vector<unsigned char>& copy) {
    using namespace kestrel::renderer;
    const bool premultiply = state.premultiplyAlpha && premultipliable(format, type);
    const bool flip = state.flipY && unpackPixelBytes(format, type) != 0;
    if (pixels == nullptr || !(flip || premultiply)) {
        return UnpackedPixels{pixels, true};
    }
    PixelRows rows;
    if (!describePixelRows(format, type, width, height, alignment, rows) || length < rows.imageBytes) {
        return UnpackedPixels{nullptr, false};
    }
    if (rows.imageBytes == 0) {
        return UnpackedPixels{pixels, true};
    }
    flipAndPremultiplyInto(rows, format, type, UnpackFlags{flip, premultiply},
                           static_cast<const unsigned char*>(pixels), copy);
    return UnpackedPixels{copy.data(), true};
}

void glCacheSetOffscreenFramebuffer(GLuint framebuffer) {
    state.offscreenFramebuffer = framebuffer;
}

void glCacheSetWindowFramebuffer(GLuint framebuffer) {
    state.windowFramebuffer = framebuffer;
}

void glCacheSetDownsampling(bool downsampling) {
    state.downsampling = downsampling;
}

void glCacheInvalidate() {
    state.arrayBuffer = kNotRecorded;
    state.elementBuffer = kNotRecorded;
    state.vertexArray = kNotRecorded;
    state.forgetAttribs();
    state.program = kNotRecorded;
    linkedPrograms().clear();
    state.unpackAlignment = -1;
    state.flipY = false;
    state.premultiplyAlpha = false;
}

void glCacheDisableAllVertexAttribArrays(GLuint count) {
    for (GLuint i = 0; i < count; ++i) {
        glDisableVertexAttribArray(i);
    }
    state.forgetAttribs();
}

CachedBindingName glCacheBoundArrayBuffer() {
    return state.arrayBuffer;
}

CachedBindingName glCacheBoundElementBuffer() {
    return state.elementBuffer;
}

CachedBindingName glCacheBoundVertexArray() {
    return state.vertexArray;
}

CachedBindingName glCacheProgramInUse() {
    return state.program;
}

bool glCacheIsFlipY() {
    return state.flipY;
}

bool glCacheIsPremultiplyAlpha() {
    return state.premultiplyAlpha;
}

const CachedTextureUnit* glCacheTextureUnit(GLuint unit) {
    return unit < kCachedTextureUnits ? &state.units[unit] : nullptr;
}

const CachedVertexAttrib* glCacheVertexAttrib(GLuint index) {
    if (index >= kCachedVertexAttribs || !(state.enabledAttribs & attribBit(index))) {
        return nullptr;
    }
    return &state.attribs[index];
}

GLint glCacheBoundVertexSize() {
    GLint bytes = 0;
    for (GLuint i = 0; i < kCachedVertexAttribs; ++i) {
        const CachedVertexAttrib& attrib = state.attribs[i];
        if ((state.enabledAttribs & attribBit(i)) && attrib.buffer == state.arrayBuffer) {
            bytes += vertexElementBytes(attrib.size, attrib.type);
        }
    }
    return bytes;
}

GLint vertexElementBytes(GLint size, GLenum type) {
    const GLint components = size == GL_BGRA ? 4 : size;
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return components;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_HALF_FLOAT:
        return components * 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_FIXED:
        return components * 4;
    case GL_DOUBLE:
        return components * 8;
    case GL_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
        return 4;
    default:
        return 0;
    }
}
