#pragma once
// A camera of the scene: placed by a node proxy (without one, by the world
// matrix last given to it, identity at first), it computes its view and
// projection matrices for a target size, fills a view each frame and converts
// points between screen and world for script.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class FrameBuffer;
class NodeProxy;
class View;

class Camera : public Ref {
public:
    static constexpr uint8_t Perspective = 0;
    static constexpr uint8_t Orthographic = 1;

    Camera() = default;
    ~Camera() override;

    uint8_t getType() const { return projection; }
    void setType(uint8_t type) { projection = type; }
    float getNear() const { return nearClip; }
    void setNear(float value) { nearClip = value; }
    float getFar() const { return farClip; }
    void setFar(float value) { farClip = value; }
    float getFov() const { return fov; }
    void setFov(float value) { fov = value; }
    float getOrthoHeight() const { return orthoHeight; }
    void setOrthoHeight(float value) { orthoHeight = value; }
    int32_t getPriority() const { return priority; }
    void setPriority(int32_t value) { priority = value; }
    int32_t getCullingMask() const { return cullingMask; }
    void setCullingMask(int32_t value) { cullingMask = value; }
    uint8_t getClearFlags() const { return clearFlags; }
    void setClearFlags(uint8_t value) { clearFlags = value; }
    const float* getColor() const { return color; }
    void setColor(float r, float g, float b, float a);
    float getDepth() const { return depth; }
    void setDepth(float value) { depth = value; }
    int32_t getStencil() const { return stencil; }
    void setStencil(int32_t value) { stencil = value; }
    const float* getRect() const { return rect; }
    void setRect(float x, float y, float width, float height);
    const std::vector<std::string>& getStages() const { return stages; }
    void setStages(const std::vector<std::string>& value) { stages = value; }
    NodeProxy* getNode() const { return node; }
    void setNode(NodeProxy* value);
    FrameBuffer* getFrameBuffer() const { return frameBuffer; }
    void setFrameBuffer(FrameBuffer* value);

    // The translation as the world position, the rotation and translation as
    // the world matrix; a node replaces both when matrices are computed.
    void setWorldMatrix(const Mat4& world);
    void updateMatrices(int32_t width, int32_t height);
    void extractView(View& view, int32_t width, int32_t height);
    void screenToWorld(Vec3& out, const Vec3& screen, int32_t width, int32_t height);
    void worldToScreen(Vec3& out, const Vec3& world, int32_t width, int32_t height);

    const Mat4& getViewMatrix() const { return view; }
    const Mat4& getProjectionMatrix() const { return projectionMatrix; }
    const Mat4& getViewProjectionMatrix() const { return viewProjection; }
    const Mat4& getWorldRT() const { return worldRT; }
    const Vec3& getWorldPosition() const { return worldPosition; }

private:
    NodeProxy* node = nullptr;  // retained
    uint8_t projection = Perspective;
    float color[4] = {0.2f, 0.3f, 0.47f, 1};
    float depth = 1;
    int32_t stencil = 1;
    int32_t cullingMask = 1;
    uint8_t clearFlags = 3;
    std::vector<std::string> stages;
    FrameBuffer* frameBuffer = nullptr;  // retained
    float nearClip = 0.01f;
    float farClip = 1000;
    float fov = 0.7853982f;
    float rect[4] = {0, 0, 1, 1};
    float orthoHeight = 10;
    Mat4 worldRT;
    Vec3 worldPosition;
    Mat4 view;
    Mat4 projectionMatrix;
    Mat4 viewProjection;
    Mat4 inverseViewProjection;
    int32_t priority = 0;
};

} // namespace kestrel::renderer
