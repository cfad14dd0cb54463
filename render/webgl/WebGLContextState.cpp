#include "render/webgl/WebGLContextState.h"

namespace kestrel::renderer {
namespace {

GLuint defaultFramebuffer = 0;
GLenum pendingError = GL_NO_ERROR;

} // namespace

void webglReadDefaultFramebuffer() {
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    defaultFramebuffer = static_cast<GLuint>(binding);
}

GLuint webglDefaultFramebuffer() {
    return defaultFramebuffer;
}

void webglRecordError(GLenum error) {
    pendingError = error;
}

GLenum webglPendingError() {
    return pendingError;
}

} // namespace kestrel::renderer
