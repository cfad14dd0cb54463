#pragma once
// State of the whole WebGL context: the window's framebuffer that null stands
// for, and the WebGL error that getError reports before GL's own.
#include <GL/glew.h>

namespace kestrel::renderer {

// Reads GL_FRAMEBUFFER_BINDING as the framebuffer that null stands for; run at
// every registration of the bindings.
void webglReadDefaultFramebuffer();
GLuint webglDefaultFramebuffer();

// Records a broken WebGL rule (GL_INVALID_ENUM, _VALUE or _OPERATION).
void webglRecordError(GLenum error);
GLenum webglPendingError();

} // namespace kestrel::renderer
