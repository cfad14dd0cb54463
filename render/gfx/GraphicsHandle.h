#pragma once
// The common base of the device's GL objects: the GL name of the object, 0
// while it has none. RenderTarget is the type of everything a frame buffer can
// hold as a depth or stencil target (render buffers and textures).
#include "core/Ref.h"

#include <GL/glew.h>

namespace kestrel::renderer {

class GraphicsHandle : public Ref {
public:
    GLuint getHandle() const { return handle; }

protected:
    GLuint handle = 0;
};

class RenderTarget : public GraphicsHandle {};

} // namespace kestrel::renderer
