#pragma once
// The context's answers about its state, capabilities and vertex attributes.
#include "render/webgl/WebGLCall.h"
#include "render/webgl/WebGLExtensions.h"

namespace kestrel::renderer::webgl {

// Null, with a debug line naming the pname, for a name WebGL does not answer.
WebGLValue getParameter(GLenum pname);
std::vector<std::string> getSupportedExtensions(const WebGLConfigurationExtensions& configuration);
WebGLValue getVertexAttrib(GLuint index, GLenum pname);
// The pointer offset as a number for GL_VERTEX_ATTRIB_ARRAY_POINTER, else undefined.
WebGLValue getVertexAttribOffset(GLuint index, GLenum pname);

} // namespace kestrel::renderer::webgl
