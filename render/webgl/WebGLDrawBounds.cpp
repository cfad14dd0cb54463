#include "render/webgl/WebGLDrawBounds.h"

#include "render/GLStateCache.h"
#include "render/webgl/WebGLBufferSizes.h"

namespace kestrel::renderer::webgl {
namespace {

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
        const GLint64 size = bufferSize(GL_ARRAY_BUFFER, static_cast<GLuint>(attrib->buffer), attrib->buffer == bound);
        if (bytesRead(*attrib, vertices, static_cast<uint64_t>(element)) > static_cast<uint64_t>(size)) {
            return false;
        }
    }
    return true;
}

} // namespace kestrel::renderer::webgl
