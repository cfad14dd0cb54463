/*
 * Computes a camera's matrices for a given target size and uses them to fill a View or to convert
 * points. updateMatrices is the centre: extractView, screenToWorld and worldToScreen each call it
 * first-hand with their own size, so the matrices the getters return belong to the latest of those
 * calls. A node, when set, overrides the stored world matrix and position each time.
 */
#include "render/scene/Camera.h"

#include "render/gfx/FrameBuffer.h"
#include "render/gfx/RefSlot.h"
#include "render/scene/View.h"
#include "render/tree/NodeProxy.h"

namespace kestrel::renderer {

Camera::~Camera() {
    releaseRetained(node);
    releaseRetained(frameBuffer);
}

void Camera::setColor(float r, float g, float b, float a) {
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}

void Camera::setRect(float x, float y, float width, float height) {
    rect[0] = x;
    rect[1] = y;
    rect[2] = width;
    rect[3] = height;
}

void Camera::setNode(NodeProxy* value) {
    assignRetained(node, value);
}

void Camera::setFrameBuffer(FrameBuffer* value) {
    assignRetained(frameBuffer, value);
}

// Rebuilds worldRT as translation times rotation, so any scale in the given matrix is dropped.
void Camera::setWorldMatrix(const Mat4& world) {
    Vec3 translation;
    Quat4 rotation;
    world.splitTransform(nullptr, &rotation, &translation);
    worldPosition = translation;
    Mat4 rotationMatrix;
    Mat4::fromQuat(rotation, rotationMatrix);
    Mat4::translation(translation, worldRT);
    worldRT.multiplyBy(rotationMatrix);
}

void Camera::updateMatrices(int32_t width, int32_t height) {
    if (node != nullptr) {
        node->getWorldRT(worldRT);
        node->getWorldPosition(worldPosition);
    }
    view = worldRT.invertedCopy();
    // A target of zero height would divide by zero, so the aspect falls back to 1.
    const float aspect = height != 0 ? float(width) / float(height) : 1.0f;
    if (projection != Perspective) {
        // orthoHeight is half the visible height: 10 with an aspect of 2 spans -20 to 20 across
        // and -10 to 10 up.
        const float x = orthoHeight * aspect;
        Mat4::orthographic(-x, x, -orthoHeight, orthoHeight, nearClip, farClip, projectionMatrix);
    } else {
        // fov is kept in radians and converted to degrees here; the default 0.7853982 becomes 45.
        Mat4::perspective(fov / 3.1415926f * 180.0f, aspect, nearClip, farClip, projectionMatrix);
    }
    Mat4::product(projectionMatrix, view, viewProjection);
    inverseViewProjection = viewProjection.invertedCopy();
}

void Camera::extractView(View& out, int32_t width, int32_t height) {
    // A frame buffer's own size replaces the caller's, for the rectangle and the matrices alike.
    if (frameBuffer != nullptr) {
        width = frameBuffer->getWidth();
        height = frameBuffer->getHeight();
    }
    out.rect[0] = rect[0] * float(width);
    out.rect[1] = rect[1] * float(height);
    out.rect[2] = rect[2] * float(width);
    out.rect[3] = rect[3] * float(height);
    for (int i = 0; i < 4; ++i) out.color[i] = color[i];
    out.depth = int32_t(depth);
    out.stencil = stencil;
    out.clearFlags = clearFlags;
    // Has to run before the copies below, which would otherwise carry the matrices of an earlier
    // call.
    updateMatrices(width, height);
    out.matView = view;
    out.matViewInv = worldRT;
    out.matProj = projectionMatrix;
    out.matViewProj = viewProjection;
    out.matInvViewProj = inverseViewProjection;
    out.stages = stages;
    out.frameBuffer = frameBuffer;
    out.cullingMask = cullingMask;
}

void Camera::screenToWorld(Vec3& out, const Vec3& screen, int32_t width, int32_t height) {
    updateMatrices(width, height);
    const float spanX = rect[2] * float(width);
    const float spanY = rect[3] * float(height);
    // An empty rectangle maps every point to its centre.
    const float nx = spanX != 0 ? (screen.x - rect[0] * float(width)) * 2 / spanX - 1 : 0;
    const float ny = spanY != 0 ? (screen.y - rect[1] * float(height)) * 2 / spanY - 1 : 0;
    if (projection != Perspective) {
        out.transformByMat4(Vec3(nx, ny, screen.z * 2 - 1), inverseViewProjection);
        return;
    }
    Vec3 farPoint;
    farPoint.transformByMat4(Vec3(nx, ny, 1), inverseViewProjection);
    Vec3 eye = worldPosition;
    if (node != nullptr) {
        node->getWorldPosition(eye);
    }
    // Blends from the eye, not the near plane, to the far point. With near 1 and far 100, depth 0
    // gives t = 0.01, which lies on the near plane, and depth 1 gives the far point.
    const float t = farClip != 0 ? (1 - screen.z) * (nearClip / farClip) + screen.z : screen.z;
    out = Vec3(eye.x * (1 - t) + farPoint.x * t, eye.y * (1 - t) + farPoint.y * t, eye.z * (1 - t) + farPoint.z * t);
}

void Camera::worldToScreen(Vec3& out, const Vec3& world, int32_t width, int32_t height) {
    updateMatrices(width, height);
    Vec3 p;
    p.transformByMat4(world, viewProjection);
    // Maps -1..1 onto the rectangle in pixels: with a full rectangle 800 wide, 0.5 becomes 1.5 *
    // 0.5 * 800 = 600.
    out.x = (p.x + 1) * 0.5f * rect[2] * float(width) + rect[0] * float(width);
    out.y = (p.y + 1) * 0.5f * rect[3] * float(height) + rect[1] * float(height);
    out.z = p.z * 0.5f + 0.5f;
}

} // namespace kestrel::renderer
