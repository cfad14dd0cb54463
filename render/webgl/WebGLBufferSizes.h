#pragma once
// The byte size of each GL buffer that script filled with bufferData, recorded
// when it was uploaded, so draw calls check their bounds without asking GL for
// every enabled attribute's buffer on every draw. A buffer not recorded here
// (one that native code filled itself) is still measured by asking GL.
#include <GL/glew.h>

#include <cstdint>

namespace kestrel::renderer::webgl {

// Records size bytes for the buffer bound to target (GL_ARRAY_BUFFER or
// GL_ELEMENT_ARRAY_BUFFER) after glBufferData; nothing when none is bound.
void recordBufferSize(GLenum target, GLint64 size);
// Forgets a deleted buffer.
void forgetBufferSize(GLuint buffer);
// Forgets every buffer, for a new GL context.
void forgetAllBufferSizes();
// The recorded size of the buffer, or -1 when none is recorded.
GLint64 recordedBufferSize(GLuint buffer);
// The size of the buffer, recorded or asked of GL. bound says whether buffer
// is the one bound to target, so GL can be asked without a rebind.
GLint64 bufferSize(GLenum target, GLuint buffer, bool bound);

} // namespace kestrel::renderer::webgl
