#include "render/webgl/WebGLCommandBatch.h"

#include "core/NumericCast.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLCommandReader.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"

#include <vector>

namespace kestrel::renderer::webgl {
namespace {

// The argument conversions of the stream; out-of-range values and NaN saturate.
struct Arguments {
    const float* floats;

    GLuint u(size_t i) const { return saturatingToUint32(floats[i]); }
    GLint i(size_t i) const { return saturatingToInt32(floats[i]); }
    GLfloat f(size_t i) const { return floats[i]; }
    GLboolean b(size_t i) const { return static_cast<GLboolean>(saturatingToInt32(floats[i]) & 0xff); }
    const void* offset(size_t i) const {
        return reinterpret_cast<const void*>(static_cast<intptr_t>(saturatingToInt32(floats[i])));
    }
};

// Values that follow a variable command's head.
WebGLFloats valuesAfter(const WebGLCommand& command, size_t head) {
    return WebGLFloats{command.args + head, command.argCount - head};
}

// The integer uniform vectors get their values converted into this buffer,
// reused between commands.
WebGLInts convertedInts(WebGLFloats values) {
    static std::vector<GLint> ints;
    ints.resize(values.count);
    for (size_t k = 0; k < values.count; ++k) {
        ints[k] = saturatingToInt32(values.data[k]);
    }
    return WebGLInts{ints.data(), ints.size()};
}

void uniformMatrices(GLint dimension, const WebGLCommand& command) {
    const Arguments a{command.args};
    const WebGLFloats values = valuesAfter(command, 3);
    const auto count = static_cast<GLsizei>(values.count / static_cast<size_t>(dimension * dimension));
    switch (dimension) {
    case 2:
        glUniformMatrix2fv(a.i(0), count, a.b(1), values.data);
        break;
    case 3:
        glUniformMatrix3fv(a.i(0), count, a.b(1), values.data);
        break;
    case 4:
        glUniformMatrix4fv(a.i(0), count, a.b(1), values.data);
        break;
    }
}

// Runs one checked command; false ends the batch with the error pending.
bool run(const WebGLCommand& command) {
    const Arguments a{command.args};
    switch (command.opcode) {
    case 0: activeTexture(a.u(0)); break;
    case 1: glAttachShader(a.u(0), a.u(1)); break;
    case 3: glCacheBindBuffer(a.u(0), a.u(1)); break;
    case 4: {
        if (a.u(0) != GL_FRAMEBUFFER) {
            webglRecordError(GL_INVALID_ENUM);
            return false;
        }
        const GLuint framebuffer = a.u(1);
        glCacheBindFramebuffer(GL_FRAMEBUFFER, framebuffer == 0 ? webglDefaultFramebuffer() : framebuffer);
        break;
    }
    case 5: glBindRenderbuffer(a.u(0), a.u(1)); break;
    case 6: glCacheBindTexture(a.u(0), a.u(1)); break;
    case 7: blendColor(a.f(0), a.f(1), a.f(2), a.f(3)); break;
    case 8: glBlendEquation(a.u(0)); break;
    case 9: glBlendEquationSeparate(a.u(0), a.u(1)); break;
    case 10: glBlendFunc(a.u(0), a.u(1)); break;
    case 11: glBlendFuncSeparate(a.u(0), a.u(1), a.u(2), a.u(3)); break;
    case 14: clear(a.u(0)); break;
    case 15: clearColor(a.f(0), a.f(1), a.f(2), a.f(3)); break;
    case 16: clearDepth(a.f(0)); break;
    case 17: clearStencil(a.i(0)); break;
    case 18: colorMask(a.b(0), a.b(1), a.b(2), a.b(3)); break;
    case 20: glCompileShader(a.u(0)); break;
    case 23: glCopyTexImage2D(a.u(0), a.i(1), a.u(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7)); break;
    case 24: copyTexSubImage2D(a.u(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7)); break;
    case 25: cullFace(a.u(0)); break;
    case 26: webglDeleteName(WebGLObject::Type::Buffer, a.u(0)); break;
    case 27: webglDeleteName(WebGLObject::Type::Framebuffer, a.u(0)); break;
    case 28: webglDeleteName(WebGLObject::Type::Program, a.u(0)); break;
    case 29: webglDeleteName(WebGLObject::Type::Renderbuffer, a.u(0)); break;
    case 30: webglDeleteName(WebGLObject::Type::Shader, a.u(0)); break;
    case 31: webglDeleteName(WebGLObject::Type::Texture, a.u(0)); break;
    case 32: depthFunc(a.u(0)); break;
    case 33: depthMask(a.b(0)); break;
    case 34: glDepthRangef(a.f(0), a.f(1)); break;
    case 35: glDetachShader(a.u(0), a.u(1)); break;
    case 36: disable(a.u(0)); break;
    case 37: disableVertexAttribArray(a.u(0)); break;
    case 38: glDrawArrays(a.u(0), a.i(1), a.i(2)); break;
    case 39: glDrawElements(a.u(0), a.i(1), a.u(2), a.offset(3)); break;
    case 40: glEnable(a.u(0)); break;
    case 41: enableVertexAttribArray(a.u(0)); break;
    case 42: finish(); break;
    case 43: flush(); break;
    case 44: framebufferRenderbufferDepthStencil(a.u(0), a.u(1), a.u(2), a.u(3)); break;
    case 45: glFramebufferTexture2D(a.u(0), a.u(1), a.u(2), a.u(3), a.i(4)); break;
    case 46: frontFace(a.u(0)); break;
    case 47: generateMipmap(a.u(0)); break;
    case 48: hint(a.u(0), a.u(1)); break;
    case 49: lineWidth(a.f(0)); break;
    case 50: glLinkProgram(a.u(0)); break;
    case 51: glCachePixelStorei(a.u(0), a.i(1)); break;
    case 52: polygonOffset(a.f(0), a.f(1)); break;
    case 53: renderbufferStorage(a.u(0), a.u(1), a.i(2), a.i(3)); break;
    case 54: sampleCoverage(a.f(0), a.b(1)); break;
    case 55: scissor(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case 57: stencilFunc(a.u(0), a.i(1), a.u(2)); break;
    case 58: stencilFuncSeparate(a.u(0), a.u(1), a.i(2), a.u(3)); break;
    case 59: stencilMask(a.u(0)); break;
    case 60: stencilMaskSeparate(a.u(0), a.u(1)); break;
    case 61: stencilOp(a.u(0), a.u(1), a.u(2)); break;
    case 62: stencilOpSeparate(a.u(0), a.u(1), a.u(2), a.u(3)); break;
    case 64: glTexParameterf(a.u(0), a.u(1), a.f(2)); break;
    case 65: glTexParameteri(a.u(0), a.u(1), a.i(2)); break;
    case 67: uniformf(1, a.i(0), a.f(1)); break;
    case 69: uniformi(1, a.i(0), a.i(1)); break;
    case 71: uniformf(2, a.i(0), a.f(1), a.f(2)); break;
    case 73: uniformi(2, a.i(0), a.i(1), a.i(2)); break;
    case 75: uniformf(3, a.i(0), a.f(1), a.f(2), a.f(3)); break;
    case 77: uniformi(3, a.i(0), a.i(1), a.i(2), a.i(3)); break;
    case 79: uniformf(4, a.i(0), a.f(1), a.f(2), a.f(3), a.f(4)); break;
    case 81: uniformi(4, a.i(0), a.i(1), a.i(2), a.i(3), a.i(4)); break;
    case 68: case 72: case 76: case 80:
        uniformfv(static_cast<GLint>(command.opcode - 68) / 4 + 1, a.i(0), valuesAfter(command, 2));
        break;
    case 70: case 74: case 78: case 82:
        uniformiv(static_cast<GLint>(command.opcode - 70) / 4 + 1, a.i(0), convertedInts(valuesAfter(command, 2)));
        break;
    case 83: case 84: case 85: uniformMatrices(static_cast<GLint>(command.opcode) - 81, command); break;
    case 86: glUseProgram(a.u(0)); break;
    case 87: glValidateProgram(a.u(0)); break;
    case 88: vertexAttribf(1, a.u(0), a.f(1)); break;
    case 89: vertexAttribf(2, a.u(0), a.f(1), a.f(2)); break;
    case 90: vertexAttribf(3, a.u(0), a.f(1), a.f(2), a.f(3)); break;
    case 91: vertexAttribf(4, a.u(0), a.f(1), a.f(2), a.f(3), a.f(4)); break;
    case 92: case 93: case 94: case 95:
        // The reader made sure n covers the floats GL reads.
        vertexAttribfv(static_cast<GLint>(command.opcode) - 91, static_cast<GLuint>(a.i(0)), valuesAfter(command, 2));
        break;
    case 96: glCacheVertexAttribPointer(a.u(0), a.i(1), a.u(2), a.b(3), a.i(4), a.offset(5)); break;
    case 97: viewport(a.i(0), a.i(1), a.i(2), a.i(3)); break;
    default:
        webglRecordError(GL_INVALID_ENUM);  // the reader hands out known opcodes only
        return false;
    }
    return true;
}

} // namespace

WebGLCall flushCommands(uint32_t count, WebGLBytes commands) {
    if (count == 0) {
        return WebGLCall::Done;
    }
    if (count > commands.length / sizeof(float) ||
        reinterpret_cast<uintptr_t>(commands.data) % alignof(float) != 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    WebGLCommandReader reader(static_cast<const float*>(commands.data), count);
    WebGLCommand command;
    while (reader.next(command)) {
        if (!run(command)) {
            return WebGLCall::Refused;
        }
    }
    switch (reader.stop()) {
    case WebGLCommandReader::Stop::None:
        return WebGLCall::Done;
    case WebGLCommandReader::Stop::UnknownOpcode:
        return webglRefuse(GL_INVALID_ENUM);
    case WebGLCommandReader::Stop::Malformed:
        break;
    }
    return webglRefuse(GL_INVALID_VALUE);
}

} // namespace kestrel::renderer::webgl
