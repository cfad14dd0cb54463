#pragma once
// What the render flow asks of the middleware (the Spine, DragonBones and
// particle renderers) once per frame, as an interface the middleware library
// implements and registers: update before the transform passes, render
// (write and upload its geometry) after the batch begins.
namespace kestrel::renderer {

class RenderFlowMiddleware {
public:
    virtual ~RenderFlowMiddleware() = default;
    virtual void update(float deltaTime) = 0;
    virtual void render(float deltaTime) = 0;
};

// The one middleware the render flow drives; null (the default) for none.
void setRenderFlowMiddleware(RenderFlowMiddleware* middleware);
RenderFlowMiddleware* getRenderFlowMiddleware();

} // namespace kestrel::renderer
