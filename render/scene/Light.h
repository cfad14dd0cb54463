#pragma once
// A light of the scene: its type, colour and range, the uniform values the
// shaders read, and for a shadow-casting light the shadow map (a texture, a
// depth render buffer and the frame buffer over both) it renders into.
// Placed by a node proxy; without one, by the world matrix last given to it.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class DeviceGraphics;
class FrameBuffer;
class NodeProxy;
class RenderBuffer;
class Texture2D;
class View;

class Light : public Ref {
public:
    enum Type : int32_t { Directional = 0, Point = 1, Spot = 2, Ambient = 3 };

    Light();
    ~Light() override;

    int32_t getType() const { return type; }
    void setType(int32_t value) { type = value; }
    const Vec3& getColor() const { return color; }
    void setColor(float r, float g, float b);
    float getIntensity() const { return intensity; }
    void setIntensity(float value);
    float getRange() const { return range; }
    void setRange(float value) { range = value; }
    float getSpotAngle() const { return spotAngle; }
    void setSpotAngle(float value);
    float getSpotExp() const { return spotExp; }
    void setSpotExp(float value);
    int32_t getShadowType() const { return shadowType; }
    void setShadowType(int32_t value);
    uint32_t getShadowResolution() const { return shadowResolution; }
    void setShadowResolution(uint32_t value);
    float getShadowBias() const { return shadowBias; }
    void setShadowBias(float value) { shadowBias = value; }
    float getShadowDarkness() const { return shadowDarkness; }
    void setShadowDarkness(float value) { shadowDarkness = value; }
    float getShadowDepthScale() const { return shadowDepthScale; }
    void setShadowDepthScale(float value) { shadowDepthScale = value; }
    // 1 for a directional light, whatever was set.
    float getShadowMinDepth() const { return type == Directional ? 1.0f : shadowMinDepth; }
    void setShadowMinDepth(float value) { shadowMinDepth = value; }
    float getShadowMaxDepth() const { return type == Directional ? 1.0f : shadowMaxDepth; }
    void setShadowMaxDepth(float value) { shadowMaxDepth = value; }
    void setShadowFrustumSize(float value) { shadowFrustumSize = value; }
    int32_t getFrustumEdgeFalloff() const { return frustumEdgeFalloff; }
    void setFrustumEdgeFalloff(int32_t value) { frustumEdgeFalloff = value; }

    const Vec3& getColorUniform() const { return colorUniform; }
    const Vec3& getDirectionUniform() const { return directionUniform; }
    const Vec3& getPositionUniform() const { return positionUniform; }
    float getSpotAngleUniform() const { return spotAngleUniform; }
    float getSpotExpUniform() const { return spotExpUniform; }
    Texture2D* getShadowMap() const { return shadowMap; }
    FrameBuffer* getShadowFrameBuffer() const { return shadowFrameBuffer; }
    const Mat4& getViewProjMatrix() const { return viewProjection; }
    const Mat4& getWorldMatrix() const { return world; }
    NodeProxy* getNode() const { return node; }
    void setNode(NodeProxy* value);

    void setWorldMatrix(const Mat4& matrix);
    // Refreshes the direction and position uniforms from the node, and makes,
    // remakes or drops the shadow map as the shadow settings ask.
    void update(DeviceGraphics* device);
    // Fills a shadow view of the light.
    void extractView(View& view, const std::vector<std::string>& stages);

private:
    void refreshWorldRT();
    bool createShadowMap(DeviceGraphics* device);
    void destroyShadowMap();

    int32_t type = Directional;
    Vec3 color{1, 1, 1};
    float intensity = 1;
    float range = 1;
    float spotAngle = 1.0471976f;
    float spotExp = 1;
    Vec3 directionUniform;
    Vec3 positionUniform;
    Vec3 colorUniform{1, 1, 1};
    float spotAngleUniform = 0;
    float spotExpUniform = 1;
    int32_t shadowType = 0;
    FrameBuffer* shadowFrameBuffer = nullptr;
    Texture2D* shadowMap = nullptr;
    RenderBuffer* shadowDepthBuffer = nullptr;
    bool shadowMapMarked = false;
    uint32_t shadowResolution = 1024;
    float shadowBias = 0.0005f;
    float shadowDarkness = 1;
    float shadowMinDepth = 1;
    float shadowMaxDepth = 1000;
    float shadowDepthScale = 50;
    int32_t frustumEdgeFalloff = 0;
    Mat4 viewProjection;
    float shadowFrustumSize = 50;
    Mat4 world;
    Mat4 worldRT;
    NodeProxy* node = nullptr;  // retained
};

} // namespace kestrel::renderer
