/*
 * Drives a frame from the scene's lights and cameras to stage draws. Lights are gathered first,
 * which rebuilds the shader defines and requests a view for each light with a shadow framebuffer;
 * camera views are requested after them. Views are rendered in pool order, so shadow maps are
 * drawn before the camera views that sample them. The stages are callbacks registered at init, and
 * the lit ones upload their uniforms from the current light lists before drawing. Those lists hold
 * references until the next light update or destruction.
 */
#include "render/scene/ForwardRenderer.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Camera.h"
#include "render/scene/Effect.h"
#include "render/scene/Light.h"
#include "render/scene/Scene.h"
#include "render/scene/View.h"
#include "render/tree/NodeProxy.h"

#include <algorithm>
#include <cstring>

namespace kestrel::renderer {
namespace {

constexpr uint32_t kTime = hashName("cc_time");
constexpr uint32_t kMatView = hashName("cc_matView");
constexpr uint32_t kMatViewInv = hashName("cc_matViewInv");
constexpr uint32_t kMatProj = hashName("cc_matProj");
constexpr uint32_t kMatViewProj = hashName("cc_matViewProj");
constexpr uint32_t kCameraPos = hashName("cc_cameraPos");
constexpr uint32_t kLightDirection = hashName("cc_lightDirection");
constexpr uint32_t kLightColor = hashName("cc_lightColor");
constexpr uint32_t kLightPositionAndRange = hashName("cc_lightPositionAndRange");
constexpr uint32_t kShadowLightViewProj = hashName("cc_shadow_lightViewProjMatrix");
constexpr uint32_t kShadowInfo = hashName("cc_shadow_info");
constexpr uint32_t kShadowMapViewProj = hashName("cc_shadow_map_lightViewProjMatrix");
constexpr uint32_t kShadowMapInfo = hashName("cc_shadow_map_info");
constexpr uint32_t kShadowMapBias = hashName("cc_shadow_map_bias");
constexpr uint32_t kShadowMaps[4] = {hashName("cc_shadow_map_0"), hashName("cc_shadow_map_1"),
                                     hashName("cc_shadow_map_2"), hashName("cc_shadow_map_3")};
// Tied to fixed storage: 4 lights of 4 floats fill a 16-float FloatArray exactly, and kShadowMaps
// and shadowMatrices have room for 4 casters. Raising a limit means checking those sizes too.
constexpr size_t kMaxLights = 4;
constexpr size_t kMaxShadowLights = 2;

// The reference taken here is paired with a drop in releaseLights, so a light in both lists is
// retained twice. Inserting at the front reverses the order: casters A then B end up as B, A in
// both lists.
void insertRetained(std::vector<Light*>& list, Light* light, bool front) {
    light->addReference();
    if (front) {
        list.insert(list.begin(), light);
    } else {
        list.push_back(light);
    }
}

} // namespace

ForwardRenderer::ForwardRenderer() : floatArrayPool(8, [] { return new FloatArray(); }) {
    // Gives the defines their no-light state before the first light update; updateDefines also
    // uses hash 0 when there are no lights.
    rendererDefines.set("CC_NUM_LIGHTS", Value(int32_t{0}));
    rendererDefines.set("CC_NUM_SHADOW_LIGHTS", Value(int32_t{0}));
    rendererDefinesHash = 0;
}

ForwardRenderer::~ForwardRenderer() {
    releaseLights();
}

bool ForwardRenderer::init(DeviceGraphics* device, const std::vector<ProgramLib::Template>& templates,
                           Texture2D* defaultTexture, int32_t width, int32_t height) {
    BaseRenderer::init(device, templates, defaultTexture);
    setWindowSize(width, height);
    // The callbacks capture this, so they are valid only while the renderer lives at this address.
    // The name "shadowcast" must match the stage list that updateLights gives to shadow views.
    registerStage("opaque", [this](const View& view, std::vector<StageItem>& items) { opaqueStage(view, items); });
    registerStage("shadowcast",
                  [this](const View& view, std::vector<StageItem>& items) { shadowcastStage(view, items); });
    registerStage("transparent",
                  [this](const View& view, std::vector<StageItem>& items) { transparentStage(view, items); });
    return true;
}

void ForwardRenderer::setWindowSize(int32_t width, int32_t height) {
    windowWidth = width;
    windowHeight = height;
}

void ForwardRenderer::releaseLights() {
    for (Light* light : lights) light->dropReference();
    for (Light* light : shadowLights) light->dropReference();
    lights.clear();
    shadowLights.clear();
}

void ForwardRenderer::render(Scene& scene, float deltaTime) {
    // The pools are reset before updateLights because that call already requests views for shadow
    // lights; a reset after it would discard them.
    floatArrayPool.reset();
    resetPools();
    // Holds the accumulated time, the last delta and the frame count, with the fourth element left
    // 0. After two frames of 0.5 it is 1, 0.5, 2, 0.
    time[1] = deltaTime;
    time[0] += deltaTime;
    time[2] += 1;
    if (DeviceGraphics* device = getDevice()) {
        device->setUniformfv(kTime, 4, time.data(), 4);
    }
    updateLights(scene);
    scene.sortCameras();
    for (Camera* camera : scene.getCameras()) {
        camera->extractView(*requestView(), windowWidth, windowHeight);
    }
    renderViews(scene);
}

// Draws one camera without advancing time or uploading cc_time, so shaders keep the time set by
// the last render. Lights are still updated and their shadow views drawn ahead of the camera's.
void ForwardRenderer::renderCamera(Camera& camera, Scene& scene) {
    floatArrayPool.reset();
    resetPools();
    updateLights(scene);
    camera.extractView(*requestView(), windowWidth, windowHeight);
    renderViews(scene);
}

void ForwardRenderer::renderViews(Scene& scene) {
    for (size_t i = 0; i < viewPool.getUsed(); ++i) {
        renderView(*viewPool.getData(i), scene);
    }
    // Waits until the loop is done, because each of the views draws from this same scene.
    scene.clearModels();
}

void ForwardRenderer::updateLights(Scene& scene) {
    releaseLights();
    static const std::vector<std::string> shadowStages = {"shadowcast"};
    for (Light* light : scene.getLights()) {
        light->update(getDevice());
        if (light->getShadowType() != 0) {
            // Further casters are left out of shadowLights once it holds two, but still go to the
            // front of lights.
            if (shadowLights.size() < kMaxShadowLights) {
                insertRetained(shadowLights, light, true);
            }
            if (light->getShadowFrameBuffer() != nullptr) {
                // Without a shadow map the view would draw into the window.
                light->extractView(*requestView(), shadowStages);
            }
            insertRetained(lights, light, true);
        } else {
            insertRetained(lights, light, false);
        }
    }
    // Runs after the loop because the defines and their hash are computed from the finished lists.
    updateDefines();
    numLights = scene.getLightCount();
}

void ForwardRenderer::updateDefines() {
    // Rebuilt from nothing, so the defines of lights that are gone go too.
    ShaderDefines defines;
    std::string key;
    // The key gathers type and shadow type per light, then both list sizes: a single light of type
    // 1 with shadow type 2 gives "1211". Anything else that comes to affect the defines must enter
    // the key, or two different sets would share a hash.
    for (size_t i = 0; i < lights.size(); ++i) {
        const std::string index = std::to_string(i);
        defines.set("CC_LIGHT_" + index + "_TYPE", Value(lights[i]->getType()));
        defines.set("CC_SHADOW_" + index + "_TYPE", Value(lights[i]->getShadowType()));
        key += std::to_string(lights[i]->getType()) + std::to_string(lights[i]->getShadowType());
    }
    // The count is capped at 4 to match what submitLightUniforms uploads, while the loop above
    // writes type defines for lights past the fourth as well.
    defines.set("CC_NUM_LIGHTS", Value(int32_t(std::min(lights.size(), kMaxLights))));
    defines.set("CC_NUM_SHADOW_LIGHTS", Value(int32_t(std::min(shadowLights.size(), kMaxLights))));
    key += std::to_string(lights.size()) + std::to_string(shadowLights.size());
    rendererDefines = defines;
    rendererDefinesHash = lights.empty() ? 0 : hashName(key);
}

void ForwardRenderer::submitViewUniforms(const View& view) {
    DeviceGraphics* device = getDevice();
    device->setUniformMat4(kMatView, view.matView);
    device->setUniformMat4(kMatViewInv, view.matViewInv);
    device->setUniformMat4(kMatProj, view.matProj);
    device->setUniformMat4(kMatViewProj, view.matViewProj);
    Vec3 position;
    view.getPosition(position);
    device->setUniformFloat4(kCameraPos, position.x, position.y, position.z, 0);
}

void ForwardRenderer::submitLightUniforms() {
    const size_t n = std::min(lights.size(), kMaxLights);
    // With no lights nothing is uploaded, which agrees with CC_NUM_LIGHTS being 0.
    if (n == 0) {
        return;
    }
    FloatArray& directions = *floatArrayPool.add();
    FloatArray& colors = *floatArrayPool.add();
    FloatArray& positions = *floatArrayPool.add();
    // Each light takes four floats at i * 4, so light 2 fills elements 8 to 11. The fourth float
    // carries an extra: the spot angle beside the direction, the spot exponent beside the color
    // (both 0 for other types) and the range beside the position.
    for (size_t i = 0; i < n; ++i) {
        const Light& light = *lights[i];
        const bool spot = light.getType() == Light::Spot;
        const Vec3& d = light.getDirectionUniform();
        const Vec3& c = light.getColorUniform();
        const Vec3& p = light.getPositionUniform();
        const float direction[4] = {d.x, d.y, d.z, spot ? light.getSpotAngleUniform() : 0};
        const float color[4] = {c.x, c.y, c.z, spot ? light.getSpotExpUniform() : 0};
        const float position[4] = {p.x, p.y, p.z, light.getRange()};
        std::memcpy(&directions[i * 4], direction, sizeof direction);
        std::memcpy(&colors[i * 4], color, sizeof color);
        std::memcpy(&positions[i * 4], position, sizeof position);
    }
    DeviceGraphics* device = getDevice();
    // Pooled arrays may hold values from earlier use beyond the lights written above, so just n *
    // 4 floats are passed.
    device->setUniformfv(kLightDirection, n * 4, directions.data(), int32_t(n));
    device->setUniformfv(kLightColor, n * 4, colors.data(), int32_t(n));
    device->setUniformfv(kLightPositionAndRange, n * 4, positions.data(), int32_t(n));
}

void ForwardRenderer::submitShadowUniforms() {
    FloatArray& infos = *floatArrayPool.add();
    const size_t count = shadowLights.size();
    for (size_t i = 0; i < count; ++i) {
        const Light& light = *shadowLights[i];
        // Matrices are packed 16 floats apart, so the second caster starts at element 16, and its
        // info at element 4. The index here is the one drawItems uses for the shadow map names,
        // which keeps matrix, info and texture of a caster together.
        std::memcpy(&shadowMatrices[i * 16], light.getViewProjMatrix().m, 16 * sizeof(float));
        const float info[4] = {light.getShadowMinDepth(), light.getShadowMaxDepth(),
                               float(light.getShadowResolution()), light.getShadowDarkness()};
        std::memcpy(&infos[i * 4], info, sizeof info);
    }
    DeviceGraphics* device = getDevice();
    device->setUniformfv(kShadowLightViewProj, count * 16, shadowMatrices, int32_t(count));
    device->setUniformfv(kShadowInfo, count * 4, infos.data(), int32_t(count));
}

void ForwardRenderer::drawItems(std::vector<StageItem>& items) {
    // Without lights there are no shadow maps to bind. A scene with lights but no casters takes
    // the loop below, where the binding step does nothing.
    if (shadowLights.empty() && numLights == 0) {
        for (const StageItem& item : items) drawStageItem(item);
        return;
    }
    for (const StageItem& item : items) {
        for (size_t i = 0; i < shadowLights.size(); ++i) {
            getDevice()->setTexture(kShadowMaps[i], shadowLights[i]->getShadowMap(), allocTextureUnit());
        }
        drawStageItem(item);
    }
}

void ForwardRenderer::opaqueStage(const View& view, std::vector<StageItem>& items) {
    // View uniforms are uploaded in each lit stage because a view rendered earlier may have left
    // its own matrices on the device.
    submitViewUniforms(view);
    submitLightUniforms();
    submitShadowUniforms();
    drawItems(items);
}

void ForwardRenderer::transparentStage(const View& view, std::vector<StageItem>& items) {
    submitViewUniforms(view);
    submitLightUniforms();
    submitShadowUniforms();
    Vec3 camera;
    Vec3 forward;
    view.getPosition(camera);
    view.getForward(forward);
    for (StageItem& item : items) {
        Vec3 world;
        // An item without a model or node is keyed from a default Vec3.
        if (item.model && item.model->getNode()) {
            item.model->getNode()->getWorldPosition(world);
        }
        Vec3 offset;
        Vec3::difference(world, camera, offset);
        // The key is the negated distance along the view's forward vector, cut to a whole number:
        // distances 5.2 and 5.9 both give -5.
        item.sortKey = int32_t(-Vec3::dotProduct(offset, forward));
    }
    // Items with more passes come first, then larger keys. Truncated keys often tie, and the
    // stable sort keeps such items in their incoming order.
    std::stable_sort(items.begin(), items.end(), [](const StageItem& a, const StageItem& b) {
        if (a.passes.size() != b.passes.size()) return a.passes.size() > b.passes.size();
        return a.sortKey > b.sortKey;
    });
    drawItems(items);
}

void ForwardRenderer::shadowcastStage(const View& view, std::vector<StageItem>& items) {
    const Light* light = view.light;
    if (light == nullptr) {
        return;  // a camera's view that lists the stage: no light to cast from
    }
    DeviceGraphics* device = getDevice();
    // The light's matrix goes into the cc_shadow_map_ uniforms; cc_matViewProj and the other view
    // uniforms are not touched in this stage.
    device->setUniformMat4(kShadowMapViewProj, view.matViewProj);
    device->setUniformFloat4(kShadowMapInfo, light->getShadowMinDepth(), light->getShadowMaxDepth(),
                             light->getShadowDepthScale(), light->getShadowDarkness());
    device->setUniformFloat(kShadowMapBias, light->getShadowBias());
    for (const StageItem& item : items) {
        // Casting is opt-in: an item with no effect, without the define, or with a false value is
        // left out of the shadow map.
        const Value* casting = item.effect ? item.effect->getDefine("CC_CASTING_SHADOW", -1) : nullptr;
        if (casting != nullptr && casting->toBool()) {
            drawStageItem(item);
        }
    }
}

} // namespace kestrel::renderer
