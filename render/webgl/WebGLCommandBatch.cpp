#include "render/webgl/WebGLCommandBatch.h"

#include "core/NumericCast.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLBatchCommands.h"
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
};

// A command run through a single call's rules: false (the error pending)
// when they refused it.
bool checked(WebGLCall call) {
    return call == WebGLCall::Done;
}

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

// bindFramebuffer takes GL_FRAMEBUFFER only; 0 stands for the context's default.
bool bindFramebuffer(const Arguments& a) {
    if (a.u(0) != GL_FRAMEBUFFER) {
        webglRecordError(GL_INVALID_ENUM);
        return false;
    }
    const GLuint framebuffer = a.u(1);
    glCacheBindFramebuffer(GL_FRAMEBUFFER, framebuffer == 0 ? webglDefaultFramebuffer() : framebuffer);
    return true;
}

// Runs one checked command; false ends the batch with the error pending. The
// vertex-attribute vectors read the floats the reader made sure are there.
bool run(const WebGLCommand& command) {
    const Arguments a{command.args};
    switch (static_cast<WebGLOpcode>(command.opcode)) {
#define KESTREL_RUN_FIXED(name, opcode, floats, call) \
    case WebGLOpcode::name:                          \
        call;                                        \
        return true;
#define KESTREL_RUN_VALUES(name, opcode, head, minValues, call) KESTREL_RUN_FIXED(name, opcode, head, call)
        KESTREL_WEBGL_BATCH_COMMANDS(KESTREL_RUN_FIXED, KESTREL_RUN_VALUES)
#undef KESTREL_RUN_FIXED
#undef KESTREL_RUN_VALUES
    }
    webglRecordError(GL_INVALID_ENUM);  // the reader hands out known opcodes only
    return false;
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
