/*
 * Checks the WebGL rules that GL does not enforce by itself, then passes state, draw, uniform and
 * vertex attribute calls on. A checked call tests its arguments first and leaves through
 * webglRefuse before touching GL, so a refused call changes no GL state. Texture, buffer and
 * attribute array state, the scissor and the viewport go through the glCache functions rather than
 * straight to GL. The draw calls rely on what earlier calls set up: at draw time they look up the
 * current program, the element buffer and the enabled attributes.
 */
#include "render/webgl/WebGLStateCalls.h"

#include "render/GLStateCache.h"
#include "render/webgl/WebGLBufferSizes.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLDrawBounds.h"

namespace kestrel::renderer::webgl {
namespace {

bool isBlendEquation(GLenum mode) {
    return mode == GL_FUNC_ADD || mode == GL_FUNC_SUBTRACT || mode == GL_FUNC_REVERSE_SUBTRACT;
}

bool isConstantColorFactor(GLenum factor) {
    return factor == GL_CONSTANT_COLOR || factor == GL_ONE_MINUS_CONSTANT_COLOR;
}

bool isConstantAlphaFactor(GLenum factor) {
    return factor == GL_CONSTANT_ALPHA || factor == GL_ONE_MINUS_CONSTANT_ALPHA;
}

// WebGL refuses a constant colour factor combined with a constant alpha one.
bool mixesConstantFactors(GLenum source, GLenum destination) {
    // Both orders count: GL_CONSTANT_COLOR with GL_ONE_MINUS_CONSTANT_ALPHA is caught whichever is
    // the source. Two colour factors, or a constant one with GL_ONE, pass.
    return (isConstantColorFactor(source) && isConstantAlphaFactor(destination)) ||
           (isConstantAlphaFactor(source) && isConstantColorFactor(destination));
}

// A list of what enable accepts, so capabilities that a newer GL or an extension would add do not
// reach glEnable.
bool isWebGLCapability(GLenum cap) {
    switch (cap) {
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_STENCIL_TEST:
    case GL_DITHER:
    case GL_BLEND:
    case GL_SCISSOR_TEST:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_ALPHA_TO_COVERAGE:
    case GL_SAMPLE_COVERAGE:
        return true;
    default:
        return false;
    }
}

GLint glInteger(GLenum name) {
    // A failed query writes nothing, so the result is then 0, which the callers read as no program
    // or no buffer.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool programInUse() {
    return glInteger(GL_CURRENT_PROGRAM) > 0;
}

// A negative cached name means the cache has no answer and GL is asked. Zero is a real answer, no
// buffer bound, and must not trigger the query.
GLint boundArrayBuffer() {
    const CachedBindingName cached = glCacheBoundArrayBuffer();
    return cached >= 0 ? static_cast<GLint>(cached) : glInteger(GL_ARRAY_BUFFER_BINDING);
}

GLint64 elementBufferSize(GLint buffer) {
    return bufferSize(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(buffer), true);
}

// Whole values of size components; count must already be 0 or more.
GLsizei vectorCount(size_t values, GLint size) {
    // The division drops an incomplete vector at the end: 7 values of size 3 give 2 vectors. size
    // must not be 0.
    const size_t count = values / static_cast<size_t>(size);
    // Without the clamp, a larger count could turn negative when narrowed to GLsizei.
    return count > 0x7fffffff ? 0x7fffffff : static_cast<GLsizei>(count);
}

} // namespace

void activeTexture(GLenum texture) {
    glCacheActiveTexture(texture);
}

void bindBuffer(GLenum target, const WebGLObject* buffer) {
    glCacheBindBuffer(target, webglIdOf(buffer, WebGLObject::Type::Buffer));
}

void bindRenderbuffer(GLenum target, const WebGLObject* renderbuffer) {
    glBindRenderbuffer(target, webglIdOf(renderbuffer, WebGLObject::Type::Renderbuffer));
}

WebGLCall bindTexture(GLenum target, const WebGLObject* texture) {
    // Cube map faces are not binding points, so GL_TEXTURE_CUBE_MAP_POSITIVE_X is refused too. The
    // test precedes the cache call, which keeps a bad target out of the cache.
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glCacheBindTexture(target, webglIdOf(texture, WebGLObject::Type::Texture));
    return WebGLCall::Done;
}

WebGLCall blendEquation(GLenum mode) {
    // GL_MIN and GL_MAX, which newer GL versions accept, are refused as well.
    if (!isBlendEquation(mode)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glBlendEquation(mode);
    return WebGLCall::Done;
}

WebGLCall blendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    if (!isBlendEquation(modeRGB) || !isBlendEquation(modeAlpha)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glBlendEquationSeparate(modeRGB, modeAlpha);
    return WebGLCall::Done;
}

WebGLCall blendFunc(GLenum sfactor, GLenum dfactor) {
    // Only the forbidden mix is tested here. A factor unknown to GL still reaches glBlendFunc,
    // which records GL_INVALID_ENUM itself.
    if (mixesConstantFactors(sfactor, dfactor)) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    glBlendFunc(sfactor, dfactor);
    return WebGLCall::Done;
}

WebGLCall blendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    // The alpha pair needs no test: in the alpha channel a constant colour factor and a constant
    // alpha factor both yield the constant alpha.
    if (mixesConstantFactors(srcRGB, dstRGB)) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    glBlendFuncSeparate(srcRGB, dstRGB, srcAlpha, dstAlpha);
    return WebGLCall::Done;
}

WebGLCall depthRange(GLfloat zNear, GLfloat zFar) {
    // Equal values are allowed: 0.5 and 0.5 pass, while the reversed range 1 to 0 is refused.
    if (zNear > zFar) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    glDepthRangef(zNear, zFar);
    return WebGLCall::Done;
}

WebGLCall enable(GLenum cap) {
    if (!isWebGLCapability(cap)) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    glEnable(cap);
    return WebGLCall::Done;
}

bool isEnabled(GLenum cap) {
    return glIsEnabled(cap) != GL_FALSE;
}

// The order of the checks decides which error is reported when several rules are broken. A
// negative count is not tested here: it skips the attribute check and glDrawArrays records
// GL_INVALID_VALUE.
WebGLCall drawArrays(GLenum mode, GLint first, GLsizei count) {
    if (first < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    if (!programInUse()) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    // The draw reads vertices up to first + count - 1, so first 10 and count 6 need 16 vertices.
    // Both values are non-negative at this point, and adding them in 64 bits keeps 2147483647 + 1
    // from overflowing.
    if (count > 0 && !enabledAttribsHoldVertices(static_cast<uint64_t>(first) + static_cast<uint64_t>(count))) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    glDrawArrays(mode, first, count);
    return WebGLCall::Done;
}

WebGLCall drawElements(GLenum mode, GLsizei count, GLenum type, GLint offset) {
    // 32-bit indices are refused, which leaves element sizes of 1 and 2 bytes.
    if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT) {
        return webglRefuse(GL_INVALID_ENUM);
    }
    const GLint elementBytes = type == GL_UNSIGNED_BYTE ? 1 : 2;
    if (count < 0 || offset < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    const GLint elementBuffer = glInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    // With no element buffer bound, GL would take the offset as an address in process memory.
    if (offset % elementBytes != 0 || !programInUse() || elementBuffer <= 0) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    // An empty draw reads no indices or vertices, so the buffer checks are skipped, but it still
    // reaches GL, which can report a bad mode.
    if (count != 0) {
        const GLint64 size = elementBufferSize(elementBuffer);
        // Testing the offset first keeps size - offset positive, and dividing the remaining bytes
        // avoids multiplying count, which could overflow. With 10 bytes of shorts and offset 4,
        // (10 - 4) / 2 leaves 3 indices: count 3 passes and 4 is refused.
        if (offset >= size || (size - offset) / elementBytes < count) {
            return webglRefuse(GL_INVALID_OPERATION);
        }
        // Every enabled attribute must read from a buffer that holds a vertex:
        // one without a buffer would make GL read its offset as an address.
        if (!enabledAttribsHoldVertices(1)) {
            return webglRefuse(GL_INVALID_OPERATION);
        }
    }
    glDrawElements(mode, count, type, reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    return WebGLCall::Done;
}

// size must be 1 to 4, as vectorCount divides by it before the switch. An array uniform is set in
// one call: 8 values of size 4 become two vectors.
void uniformfv(GLint size, GLint location, WebGLFloats values) {
    const GLsizei count = vectorCount(values.count, size);
    switch (size) {
    case 1:
        glUniform1fv(location, count, values.data);
        break;
    case 2:
        glUniform2fv(location, count, values.data);
        break;
    case 3:
        glUniform3fv(location, count, values.data);
        break;
    case 4:
        glUniform4fv(location, count, values.data);
        break;
    }
}

void uniformiv(GLint size, GLint location, WebGLInts values) {
    const GLsizei count = vectorCount(values.count, size);
    switch (size) {
    case 1:
        glUniform1iv(location, count, values.data);
        break;
    case 2:
        glUniform2iv(location, count, values.data);
        break;
    case 3:
        glUniform3iv(location, count, values.data);
        break;
    case 4:
        glUniform4iv(location, count, values.data);
        break;
    }
}

WebGLCall uniformMatrixfv(GLint dimension, GLint location, GLboolean transpose, WebGLFloats values) {
    // 4, 9 or 16 values for each matrix.
    const GLint matrixValues = dimension * dimension;
    // For dimension 3, 18 values make two matrices and 20 are refused. vectorCount therefore has
    // no remainder to drop below.
    if (transpose != GL_FALSE || values.count % static_cast<size_t>(matrixValues) != 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    const GLsizei count = vectorCount(values.count, matrixValues);
    switch (dimension) {
    case 2:
        glUniformMatrix2fv(location, count, GL_FALSE, values.data);
        break;
    case 3:
        glUniformMatrix3fv(location, count, GL_FALSE, values.data);
        break;
    case 4:
        glUniformMatrix4fv(location, count, GL_FALSE, values.data);
        break;
    }
    return WebGLCall::Done;
}

WebGLCall vertexAttribfv(GLint size, GLuint index, WebGLFloats values) {
    // Extra values are allowed, since only the first size of them are read. This must come before
    // the recording and the GL call, which both receive the bare pointer without its length.
    if (values.count < static_cast<size_t>(size)) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    webglRecordVertexAttrib(index, size, values.data);
    switch (size) {
    case 1:
        glVertexAttrib1fv(index, values.data);
        break;
    case 2:
        glVertexAttrib2fv(index, values.data);
        break;
    case 3:
        glVertexAttrib3fv(index, values.data);
        break;
    case 4:
        glVertexAttrib4fv(index, values.data);
        break;
    }
    return WebGLCall::Done;
}

WebGLCall vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                              GLint offset) {
    // Stays 1 for the byte types, so the multiple-of tests below then pass for every stride and
    // offset.
    GLint alignment = 1;
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        alignment = 2;
        break;
    case GL_FLOAT:
        alignment = 4;
        break;
    // This also refuses GL_FIXED, which GL ES accepts but WebGL does not.
    default:
        return webglRefuse(GL_INVALID_ENUM);
    }
    // 255 is WebGL's largest stride. Zero is valid and means tightly packed.
    if (stride < 0 || stride > 255 || offset < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    // For GL_FLOAT, stride 12 with offset 8 passes, but offset 6 is refused because 6 % 4 is 2.
    if (stride % alignment != 0 || offset % alignment != 0) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    // Without an array buffer GL would keep the offset as an address in
    // process memory (WebGL's rule: no client-side arrays).
    if (offset != 0 && boundArrayBuffer() == 0) {
        return webglRefuse(GL_INVALID_OPERATION);
    }
    // The attribute is tied to the array buffer bound at this moment, so a later bindBuffer does
    // not redirect it. Offset 0 gets here even with no buffer bound; the draw calls check the
    // enabled attributes.
    glCacheVertexAttribPointer(index, size, type, normalized, stride,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    return WebGLCall::Done;
}

void blendColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    glBlendColor(red, green, blue, alpha);
}

// The scissor box, when enabled, and the colour, depth and stencil write masks limit what is
// cleared.
void clear(GLbitfield mask) {
    glClear(mask);
}

void clearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    glClearColor(red, green, blue, alpha);
}

void clearDepth(GLfloat depth) {
    glClearDepthf(depth);
}

void clearStencil(GLint s) {
    glClearStencil(s);
}

void colorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    glColorMask(red, green, blue, alpha);
}

void cullFace(GLenum mode) {
    glCullFace(mode);
}

void depthFunc(GLenum func) {
    glDepthFunc(func);
}

void depthMask(GLboolean flag) {
    glDepthMask(flag);
}

void disable(GLenum cap) {
    glDisable(cap);
}

void frontFace(GLenum mode) {
    glFrontFace(mode);
}

void hint(GLenum target, GLenum mode) {
    glHint(target, mode);
}

void lineWidth(GLfloat width) {
    glLineWidth(width);
}

void polygonOffset(GLfloat factor, GLfloat units) {
    glPolygonOffset(factor, units);
}

void sampleCoverage(GLfloat value, GLboolean invert) {
    glSampleCoverage(value, invert);
}

void scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    glCacheScissor(x, y, width, height);
}

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glCacheViewport(x, y, width, height);
}

void stencilFunc(GLenum func, GLint ref, GLuint mask) {
    glStencilFunc(func, ref, mask);
}

void stencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    glStencilFuncSeparate(face, func, ref, mask);
}

void stencilMask(GLuint mask) {
    glStencilMask(mask);
}

void stencilMaskSeparate(GLenum face, GLuint mask) {
    glStencilMaskSeparate(face, mask);
}

void stencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    glStencilOp(fail, zfail, zpass);
}

void stencilOpSeparate(GLenum face, GLenum fail, GLenum zfail, GLenum zpass) {
    glStencilOpSeparate(face, fail, zfail, zpass);
}

// Blocks until GL has completed all earlier commands, whereas flush only sends them off.
void finish() {
    glFinish();
}

void flush() {
    glFlush();
}

// Only the first size components are used. A size outside 1 to 4 sets nothing.
void uniformf(GLint size, GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    switch (size) {
    case 1:
        glUniform1f(location, x);
        break;
    case 2:
        glUniform2f(location, x, y);
        break;
    case 3:
        glUniform3f(location, x, y, z);
        break;
    case 4:
        glUniform4f(location, x, y, z, w);
        break;
    }
}

// Samplers are set through this integer path too, with size 1 and the texture unit's number as x.
void uniformi(GLint size, GLint location, GLint x, GLint y, GLint z, GLint w) {
    switch (size) {
    case 1:
        glUniform1i(location, x);
        break;
    case 2:
        glUniform2i(location, x, y);
        break;
    case 3:
        glUniform3i(location, x, y, z);
        break;
    case 4:
        glUniform4i(location, x, y, z, w);
        break;
    }
}

void vertexAttribf(GLint size, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    // Gathers the components into the array form that vertexAttribfv also records. size goes along
    // because the zeros for omitted components are not what GL stores: with size 3, GL sets w to
    // 1.
    const GLfloat values[4] = {x, y, z, w};
    webglRecordVertexAttrib(index, size, values);
    switch (size) {
    case 1:
        glVertexAttrib1f(index, x);
        break;
    case 2:
        glVertexAttrib2f(index, x, y);
        break;
    case 3:
        glVertexAttrib3f(index, x, y, z);
        break;
    case 4:
        glVertexAttrib4f(index, x, y, z, w);
        break;
    }
}

// Once enabled, the attribute is among those whose buffers the draw calls check.
void enableVertexAttribArray(GLuint index) {
    glCacheEnableVertexAttribArray(index);
}

void disableVertexAttribArray(GLuint index) {
    glCacheDisableVertexAttribArray(index);
}

} // namespace kestrel::renderer::webgl
