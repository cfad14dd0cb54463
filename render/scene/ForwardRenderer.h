#pragma once
// The forward renderer: once per frame it updates the lights and their shadow
// views, turns every camera into a view of the window, and renders each view
// with three stages, "opaque", "shadowcast" and "transparent", setting the
// cc_ uniforms the shaders read and keeping the CC_ light defines every
// program is compiled with. The window size is given at init and follows
// setWindowSize.
#include "render/scene/BaseRenderer.h"

#include <array>

namespace kestrel::renderer {

class Camera;
class Light;

class ForwardRenderer : public BaseRenderer {
public:
    ForwardRenderer();
    ~ForwardRenderer() override;

    bool init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& templates, Texture2D* defaultTexture,
              int32_t width, int32_t height);
    void setWindowSize(int32_t width, int32_t height);
    void render(Scene& scene, float deltaTime);
    void renderCamera(Camera& camera, Scene& scene);

    const std::vector<Light*>& getLights() const { return lights; }
    const std::vector<Light*>& getShadowLights() const { return shadowLights; }
    const ShaderDefines& getRendererDefines() const { return rendererDefines; }
    const std::array<float, 4>& getTime() const { return time; }

private:
    using FloatArray = std::array<float, 16>;

    void updateLights(Scene& scene);
    void updateDefines();
    void submitLightUniforms();
    void submitShadowUniforms();
    void submitViewUniforms(const View& view);
    void drawItems(std::vector<StageItem>& items);
    void opaqueStage(const View& view, std::vector<StageItem>& items);
    void transparentStage(const View& view, std::vector<StageItem>& items);
    void shadowcastStage(const View& view, std::vector<StageItem>& items);
    void renderViews(Scene& scene);
    void releaseLights();

    std::vector<Light*> lights;        // retained; shadow casters first
    std::vector<Light*> shadowLights;  // retained; at most two
    std::array<float, 4> time{0, 0, 0, 0};
    ReusePool<FloatArray> floatArrayPool;
    size_t numLights = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    float shadowMatrices[4 * 16] = {};
};

} // namespace kestrel::renderer
