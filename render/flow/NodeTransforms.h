#pragma once
// The per-node transform arithmetic shared by the render flow's passes and the
// node proxies, so that a matrix comes out bit for bit the same whichever
// thread or path computes it.
#include <cstdint>

namespace kestrel::renderer {

// Skew of more than 1e-6 degrees on either axis.
bool isSkewed(const float* skew);
// local = translation (z as 0 unless 3D) · rotation of the quaternion · scale
// (z as 1 unless 3D), then the skew (x, y degrees) when there is one.
void computeLocalMatrix(const float* trs, bool is3D, const float* skew, float* local);
// Opacity times the parent's real opacity / 255, truncated, in single precision.
uint8_t inheritedOpacity(uint8_t opacity, uint8_t parentRealOpacity);

} // namespace kestrel::renderer
