/*
 * Holds the context-wide state in file-level variables. webglReadDefaultFramebuffer takes whatever
 * framebuffer is bound at that moment as the default, so it has to run before another one is
 * bound. The attribute functions both go through vertexAttribCount, which sizes the table before
 * it is indexed.
 */
#include "render/webgl/WebGLContextState.h"

#include "render/webgl/WebGLBufferSizes.h"

#include <algorithm>
#include <vector>

namespace kestrel::renderer {
namespace {

GLuint defaultFramebuffer = 0;
constexpr std::array<GLfloat, 4> kInitialVertexAttrib{0, 0, 0, 1};
std::vector<std::array<GLfloat, 4>> vertexAttribs;

// GL's attribute count, asked once: the table grows to it on first use.
size_t vertexAttribCount() {
    // The first call needs a current GL context, since its answer is kept for the rest of the run.
    static const size_t count = [] {
        GLint value = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &value);
        return static_cast<size_t>(std::max(value, 0));
    }();
    if (vertexAttribs.size() < count) {
        vertexAttribs.resize(count, kInitialVertexAttrib);
    }
    return count;
}

} // namespace

void webglReadDefaultFramebuffer() {
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    defaultFramebuffer = static_cast<GLuint>(binding);
    // A new context hands out buffer names anew.
    webgl::forgetAllBufferSizes();
}

GLuint webglDefaultFramebuffer() {
    return defaultFramebuffer;
}

void webglRecordVertexAttrib(GLuint index, GLint size, const GLfloat* values) {
    if (index >= vertexAttribCount()) {
        return;
    }
    std::array<GLfloat, 4> current = kInitialVertexAttrib;
    // The clamp keeps the copy inside four components: size 2 with values 5, 6 records (5, 6, 0,
    // 1).
    std::copy(values, values + std::clamp(size, 0, 4), current.begin());
    vertexAttribs[index] = current;
}

std::optional<std::array<GLfloat, 4>> webglCurrentVertexAttrib(GLuint index) {
    if (index >= vertexAttribCount()) {
        return std::nullopt;
    }
    return vertexAttribs[index];
}

} // namespace kestrel::renderer
