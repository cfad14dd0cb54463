/*
 * Keeps the uniform values in step with the light's settings and owns the three objects of the
 * shadow map. Setters recompute the colour and spot uniforms at once but only mark the shadow map;
 * update, which is given the device, does the rebuilding. extractView then hands the frame buffer
 * and fresh matrices to a View, so update must run first for a newly enabled shadow to have a
 * target.
 */
#include "render/scene/Light.h"

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/gfx/RenderBuffer.h"
#include "render/gfx/RendererLog.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/View.h"
#include "render/tree/NodeProxy.h"

#include <cmath>

namespace kestrel::renderer {

Light::Light() {
    // The field starts at 0, so the default angle needs its cosine here: 1.0471976 halved is about
    // 0.5236, whose cosine is about 0.866.
    spotAngleUniform = std::cos(spotAngle * 0.5f);
}

Light::~Light() {
    destroyShadowMap();
    releaseRetained(node);
}

void Light::setColor(float r, float g, float b) {
    color = Vec3(r, g, b);
    colorUniform = Vec3(r * intensity, g * intensity, b * intensity);
}

void Light::setIntensity(float value) {
    intensity = value;
    // Scales the plain colour, not the previous uniform, so repeated calls don't compound and
    // either setter may come first.
    colorUniform = Vec3(color.x * value, color.y * value, color.z * value);
}

void Light::setSpotAngle(float value) {
    spotAngle = value;
    spotAngleUniform = std::cos(value * 0.5f);
}

void Light::setSpotExp(float value) {
    spotExp = value;
    spotExpUniform = value;
}

void Light::setShadowType(int32_t value) {
    // Going from one non-zero type to another keeps the existing map; only leaving 0 asks for a
    // new one.
    if (shadowType == 0 && value != 0) {
        shadowMapMarked = true;
    }
    shadowType = value;
}

void Light::setShadowResolution(uint32_t value) {
    if (shadowResolution != value) {
        shadowResolution = value;
        shadowMapMarked = true;
    }
}

void Light::setNode(NodeProxy* value) {
    assignRetained(node, value);
}

void Light::setWorldMatrix(const Mat4& matrix) {
    world = matrix;
    refreshWorldRT();
}

void Light::refreshWorldRT() {
    if (node != nullptr) {
        node->getWorldRT(worldRT);
        return;
    }
    // Without a node, worldRT is built from translation and rotation alone, so the scale of world
    // can't stretch the view matrix that extractView inverts from it.
    Vec3 translation;
    Quat4 rotation;
    world.splitTransform(nullptr, &rotation, &translation);
    Mat4 rotationMatrix;
    Mat4::fromQuat(rotation, rotationMatrix);
    Mat4::translation(translation, worldRT);
    worldRT.multiplyBy(rotationMatrix);
}

void Light::update(DeviceGraphics* device) {
    if (node != nullptr) {
        world = node->getWorldMatrix();
    }
    world.transformDirection(Vec3(0, 0, -1), directionUniform);
    positionUniform = Vec3(world.m[12], world.m[13], world.m[14]);
    if (shadowType == 0) {
        destroyShadowMap();
    } else if (shadowMapMarked) {
        // createShadowMap overwrites the three pointers, so the old objects must be released
        // first.
        destroyShadowMap();
        createShadowMap(device);
        shadowMapMarked = false;
    }
}

bool Light::createShadowMap(DeviceGraphics* device) {
    if (device == nullptr) {
        return false;
    }
    auto* texture = new Texture2D();
    Texture::Options options;
    options.width = options.height = shadowResolution;
    options.glFormat = GL_RGBA;
    options.wrapS = options.wrapT = GL_CLAMP_TO_EDGE;
    auto* depth = new RenderBuffer();
    // The fields are assigned only after both inits succeed; on failure both new objects are
    // dropped and the fields stay untouched.
    if (!texture->init(device, options) || !depth->init(device, GL_DEPTH_COMPONENT16, shadowResolution, shadowResolution)) {
        KESTREL_RENDER_LOG("E", "Failed to make a %u-pixel shadow map", shadowResolution);
        texture->dropReference();
        depth->dropReference();
        return false;
    }
    auto* target = new FrameBuffer();
    target->init(device, shadowResolution, shadowResolution);
    target->setColorBuffer(texture, 0);
    target->setDepthBuffer(depth);
    shadowMap = texture;
    shadowDepthBuffer = depth;
    shadowFrameBuffer = target;
    return true;
}

// Runs on each update while shadowType is 0, so it must cope with pointers that are already null.
void Light::destroyShadowMap() {
    releaseRetained(shadowFrameBuffer);
    releaseRetained(shadowMap);
    releaseRetained(shadowDepthBuffer);
}

void Light::extractView(View& out, const std::vector<std::string>& stages) {
    out.light = this;
    out.rect[0] = out.rect[1] = 0;
    out.rect[2] = out.rect[3] = float(shadowResolution);
    out.color[0] = out.color[1] = out.color[2] = out.color[3] = 1;
    out.depth = 1;
    out.stencil = 1;
    out.clearFlags = 3;
    out.stages = stages;
    out.frameBuffer = shadowFrameBuffer;
    switch (type) {
    case Directional: {
        refreshWorldRT();
        out.matView = worldRT.invertedCopy();
        const float s = shadowFrustumSize * 0.5f;
        Mat4::orthographic(-s, s, -s, s, getShadowMinDepth(), getShadowMaxDepth(), out.matProj);
        break;
    }
    case Spot:
        refreshWorldRT();
        out.matView = worldRT.invertedCopy();
        // Converts radians to degrees for the projection: the default 1.0471976 becomes about 60.
        // The aspect is 1 because the map is square.
        Mat4::perspective(spotAngle / 3.1415926f * 180.0f, 1, getShadowMinDepth(), getShadowMaxDepth(), out.matProj);
        break;
    case Point:
    case Ambient:
        break;
    default:
        kestrel::writeLog("W/renderer (167): Shadow of this light type is not supported");
        break;
    }
    Mat4::product(out.matProj, out.matView, out.matViewProj);
    out.matInvViewProj = out.matViewProj.invertedCopy();
    // Kept so that getViewProjMatrix returns the matrix of the last extracted view.
    viewProjection = out.matViewProj;
    out.cullingMask = -1;
}

} // namespace kestrel::renderer
