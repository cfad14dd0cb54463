#pragma once
// State of the whole WebGL context: the window's framebuffer that null stands
// for, the WebGL error that getError reports before GL's own, and the current
// value of each vertex attribute, which a compatibility-profile GL does not
// report for attribute 0.
#include <GL/glew.h>

#include <array>
#include <optional>

namespace kestrel::renderer {

// Reads GL_FRAMEBUFFER_BINDING as the framebuffer that null stands for and
// forgets the buffer sizes recorded in the last context; run at every
// registration of the bindings, that is for each new context.
void webglReadDefaultFramebuffer();
GLuint webglDefaultFramebuffer();

// The broken WebGL rule that getError reports before GL's own error, or
// GL_NO_ERROR. Read and put back around every fast call, so it lives here.
inline GLenum webglPendingErrorValue = GL_NO_ERROR;

// Records a broken WebGL rule (GL_INVALID_ENUM, _VALUE or _OPERATION).
inline void webglRecordError(GLenum error) { webglPendingErrorValue = error; }
inline GLenum webglPendingError() { return webglPendingErrorValue; }

// Records the current value of a vertex attribute set through the bindings:
// the first `size` components from values, the rest as GL fills them (0, 0, 1).
// Indices GL refuses (from GL_MAX_VERTEX_ATTRIBS up) are not recorded.
void webglRecordVertexAttrib(GLuint index, GLint size, const GLfloat* values);
// The recorded value, (0, 0, 0, 1) for an attribute never set; nothing for an
// index GL does not have.
std::optional<std::array<GLfloat, 4>> webglCurrentVertexAttrib(GLuint index);

} // namespace kestrel::renderer
