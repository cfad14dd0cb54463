#pragma once
// Creating, deleting and testing wrapper objects, and getError.
#include "render/webgl/WebGLCall.h"

namespace kestrel::renderer::webgl {

// A new wrapper with one reference (for its script object) and a new GL name,
// entered in its class's id map. For every class but shaders.
WebGLObject* createObject(WebGLObject::Type type);
// Null with GL_INVALID_ENUM pending unless type is a vertex or fragment shader.
WebGLObject* createShader(GLenum shaderType);

// Deletes the GL object of a wrapper of the expected class, removes its id
// from the map and empties the wrapper's id. Null does nothing; a wrapper of
// another class is refused with GL_INVALID_OPERATION.
WebGLCall deleteObject(WebGLObject::Type expected, WebGLObject* object);

// Whether object is a wrapper of the class whose GL object still exists.
bool isObject(WebGLObject::Type type, const WebGLObject* object);

// The pending WebGL error (cleared), else GL's own.
GLenum getError();

} // namespace kestrel::renderer::webgl
