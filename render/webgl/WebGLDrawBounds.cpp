#include "render/webgl/WebGLDrawBounds.h"

#include "render/GLStateCache.h"

namespace kestrel::renderer::webgl {
namespace {

GLint64 arrayBufferSize() {
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
}

// The size of a buffer other than the bound one: bound for the query, then
// the binding GL had is restored, so the state cache stays right.
GLint64 otherBufferSize(GLuint buffer) {
    if (glIsBuffer(buffer) != GL_TRUE) {
        return 0;
    }
    GLint previous = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLint64 size = arrayBufferSize();
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
    return size;
}

// Bytes that vertices vertices read from the attribute's buffer.
uint64_t bytesRead(const CachedVertexAttrib& attrib, uint64_t vertices, uint64_t element) {
    const uint64_t stride = attrib.stride > 0 ? static_cast<uint64_t>(attrib.stride) : element;
    const auto offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(attrib.offset));
    return offset + (vertices - 1) * stride + element;
}

} // namespace

bool enabledAttribsHoldVertices(uint64_t vertices) {
    if (vertices == 0) {
        return true;
    }
    const CachedBindingName bound = glCacheBoundArrayBuffer();
    for (GLuint index = 0; index < kCachedVertexAttribs; ++index) {
        const CachedVertexAttrib* attrib = glCacheVertexAttrib(index);
        if (!attrib) {
            continue;
        }
        if (attrib->buffer <= 0) {
            return false;  // client memory or a binding the cache did not see
        }
        // A type GL refused leaves GL an earlier pointer that the cache does not know.
        const GLint element = vertexElementBytes(attrib->size, attrib->type);
        if (element <= 0) {
            return false;
        }
        const GLint64 size =
            attrib->buffer == bound ? arrayBufferSize() : otherBufferSize(static_cast<GLuint>(attrib->buffer));
        if (bytesRead(*attrib, vertices, static_cast<uint64_t>(element)) > static_cast<uint64_t>(size)) {
            return false;
        }
    }
    return true;
}

} // namespace kestrel::renderer::webgl
