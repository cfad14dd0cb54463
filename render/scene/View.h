#pragma once
// What one pass of the renderer draws into: a target (a frame buffer, or the
// window), a pixel rectangle, clear values, a culling mask, the camera
// matrices and the names of the stages to draw. Cameras and shadow-casting
// lights fill pooled views each frame.
#include "core/Ref.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

class FrameBuffer;
class Light;

class View : public Ref {
public:
    View();

    // The third row of matView.
    void getForward(Vec3& out) const;
    // The translation of the inverse of matView.
    void getPosition(Vec3& out) const;

    int32_t id = 0;
    float rect[4] = {0, 0, 1, 1};  // x, y, width, height
    float color[4] = {0.3f, 0.3f, 0.3f, 1};
    int32_t depth = 1;
    int32_t stencil = 1;
    int32_t cullingMask = 1;
    uint8_t clearFlags = 3;
    Mat4 matView;
    Mat4 matViewInv;
    Mat4 matProj;
    Mat4 matViewProj;
    Mat4 matInvViewProj;
    std::vector<std::string> stages;
    FrameBuffer* frameBuffer = nullptr;  // not retained; null is the window
    Light* light = nullptr;              // not retained; the light of a shadow view
};

} // namespace kestrel::renderer
