/*
 * Keeps one shared map from GL buffer name to byte size. recordBufferSize writes it after finding
 * the name bound to the target, and bufferSize reads it first, turning to GL only for a name
 * without an entry. Entries have to go when a buffer is deleted or the context changes: GL may
 * hand out the same name again, and the old size would then answer for the new buffer.
 */
#include "render/webgl/WebGLBufferSizes.h"

#include <unordered_map>

#include "render/GLStateCache.h"

namespace kestrel::renderer::webgl {
namespace {

// Main thread only, like all GL.
std::unordered_map<GLuint, GLint64>& sizes() {
    static std::unordered_map<GLuint, GLint64> recorded;
    return recorded;
}

GLint boundBuffer(GLenum target) {
    const CachedBindingName cached =
        target == GL_ARRAY_BUFFER ? glCacheBoundArrayBuffer() : glCacheBoundElementBuffer();
    // 0 is a usable answer, nothing bound; only a negative cached name makes GL be asked.
    if (cached >= 0) return static_cast<GLint>(cached);
    GLint name = 0;
    glGetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &name);
    return name;
}

GLint64 boundBufferSize(GLenum target) {
    GLint size = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    return size;
}

} // namespace

void recordBufferSize(GLenum target, GLint64 size) {
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) return;
    const GLint buffer = boundBuffer(target);
    if (buffer <= 0) return;  // GL refused the upload: nothing bound
    sizes()[static_cast<GLuint>(buffer)] = size;
}

void forgetBufferSize(GLuint buffer) {
    sizes().erase(buffer);
}

void forgetAllBufferSizes() {
    sizes().clear();
}

GLint64 recordedBufferSize(GLuint buffer) {
    const auto found = sizes().find(buffer);
    return found == sizes().end() ? -1 : found->second;
}

GLint64 bufferSize(GLenum target, GLuint buffer, bool bound) {
    const GLint64 recorded = recordedBufferSize(buffer);
    // A recorded size of 0 counts as an answer too; only -1 goes on to GL.
    if (recorded >= 0) return recorded;
    if (bound) return boundBufferSize(target);
    // Another buffer: bound for the query, then GL's binding is restored, so
    // the state cache stays right.
    if (glIsBuffer(buffer) != GL_TRUE) return 0;
    const GLenum binding = target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING;
    GLint previous = 0;
    glGetIntegerv(binding, &previous);
    glBindBuffer(target, buffer);
    const GLint64 size = boundBufferSize(target);
    glBindBuffer(target, static_cast<GLuint>(previous));
    return size;
}

} // namespace kestrel::renderer::webgl
