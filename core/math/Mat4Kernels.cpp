/*
 * Does the element arithmetic behind the matrix type on plain float arrays, with no state between
 * calls. Elementwise kernels write straight to the output, while multiply and transpose gather
 * their result in a local array first, so that the output may be an input.
 */
#include "core/math/Mat4Kernels.h"

#include <cstring>

namespace kestrel {

namespace {
constexpr int elementCount = 16;
}

void mat4KernelAdd(const float* a, const float* b, float* out) {
    // Working in place is fine because element i depends on element i of the inputs alone; arrays
    // that overlap at an offset would break this.
    for (int i = 0; i < elementCount; ++i) out[i] = a[i] + b[i];
}

void mat4KernelSubtract(const float* a, const float* b, float* out) {
    for (int i = 0; i < elementCount; ++i) out[i] = a[i] - b[i];
}

void mat4KernelAddScalar(const float* m, float scalar, float* out) {
    for (int i = 0; i < elementCount; ++i) out[i] = m[i] + scalar;
}

void mat4KernelMultiplyScalar(const float* m, float scalar, float* out) {
    for (int i = 0; i < elementCount; ++i) out[i] = m[i] * scalar;
}

void mat4KernelNegate(const float* m, float* out) {
    for (int i = 0; i < elementCount; ++i) out[i] = -m[i];
}

void mat4KernelMultiply(const float* a, const float* b, float* out) {
    float product[elementCount];
    for (int column = 0; column < 4; ++column) {
        const float* bColumn = b + column * 4;
        for (int row = 0; row < 4; ++row) {
            // Column c of the result is the columns of a weighted by column c of b. Writing
            // directly to out would overwrite elements that later rows and columns still need.
            product[column * 4 + row] = a[row] * bColumn[0] + a[4 + row] * bColumn[1] +
                                        a[8 + row] * bColumn[2] + a[12 + row] * bColumn[3];
        }
    }
    std::memcpy(out, product, sizeof(product));
}

void mat4KernelTranspose(const float* m, float* out) {
    // In place, storing element 4 into slot 1 would lose the old element 1 before it reached slot
    // 4.
    float transposed[elementCount];
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) transposed[row * 4 + column] = m[column * 4 + row];
    }
    std::memcpy(out, transposed, sizeof(transposed));
}

void mat4KernelTransformVec4(const float* m, const Vec4& v, Vec4& out) {
    // The four sums are complete before the assignment, so v and out may be the same object.
    out = {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
           m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
           m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
           m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

void mat4KernelTransformXYZW(const float* m, float x, float y, float z, float w, Vec3& out) {
    out = {m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
           m[2] * x + m[6] * y + m[10] * z + m[14] * w};
}

void vec3KernelCross(const Vec3& a, const Vec3& b, Vec3& out) {
    // Right-handed: (1, 0, 0) × (0, 1, 0) = (0, 0, 1). Swapping a and b flips the sign.
    out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace kestrel
