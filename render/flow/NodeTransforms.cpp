/*
 * Builds a node's column-major local matrix from its translation, quaternion, scale and optional
 * skew, and scales a node's opacity by its parent's.
 */
#include "render/flow/NodeTransforms.h"

#include "core/math/Mat4.h"
#include "core/math/Quat4.h"

#include <cmath>
#include <cstring>

namespace kestrel::renderer {

bool isSkewed(const float* skew) {
    return skew != nullptr && (std::fabs(skew[0]) > 1e-6f || std::fabs(skew[1]) > 1e-6f);
}

// trs holds ten floats: translation at 0 to 2, quaternion at 3 to 6, scale at 7 to 9.
void computeLocalMatrix(const float* trs, bool is3D, const float* skew, float* local) {
    Mat4 m;
    Mat4::fromQuat(Quat4(trs[3], trs[4], trs[5], trs[6]), m);
    const float scale[3] = {trs[7], trs[8], is3D ? trs[9] : 1.0f};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) m.m[column * 4 + row] *= scale[column];
    }
    m.m[12] = trs[0];
    m.m[13] = trs[1];
    m.m[14] = is3D ? trs[2] : 0.0f;
    if (isSkewed(skew)) {
        // Both skewed columns mix the unskewed values, so these are copied before the first write.
        const float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5];
        const float tx = std::tan(skew[0] * 0.017453292f);
        const float ty = std::tan(skew[1] * 0.017453292f);
        m.m[0] = a + ty * c;
        m.m[1] = b + ty * d;
        m.m[4] = c + tx * a;
        m.m[5] = d + tx * b;
    }
    std::memcpy(local, m.m, sizeof m.m);
}

uint8_t inheritedOpacity(uint8_t opacity, uint8_t parentRealOpacity) {
    // Opacity 128 under a parent's 128 gives 64.25, stored as 64.
    return uint8_t(float(opacity) * float(parentRealOpacity) / 255.0f);
}

} // namespace kestrel::renderer
