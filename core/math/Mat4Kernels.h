#pragma once
// Kernels over raw arrays of sixteen column-major floats. The output may be the
// same array as an input.
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

namespace kestrel {

void mat4KernelAdd(const float* a, const float* b, float* out);
void mat4KernelSubtract(const float* a, const float* b, float* out);
void mat4KernelAddScalar(const float* m, float scalar, float* out);
void mat4KernelMultiplyScalar(const float* m, float scalar, float* out);
void mat4KernelNegate(const float* m, float* out);
// out = a · b: out[c·4 + r] = Σk a[k·4 + r] · b[c·4 + k].
void mat4KernelMultiply(const float* a, const float* b, float* out);
void mat4KernelTranspose(const float* m, float* out);
void mat4KernelTransformVec4(const float* m, const Vec4& v, Vec4& out);
// The first three components of m · (x, y, z, w).
void mat4KernelTransformXYZW(const float* m, float x, float y, float z, float w, Vec3& out);
// out may be a or b.
void vec3KernelCross(const Vec3& a, const Vec3& b, Vec3& out);

} // namespace kestrel
