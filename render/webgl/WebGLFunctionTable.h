#pragma once
// The functions of the "__gl" context in the order they are defined on it:
// each one's script name, the native name its messages carry, and the kinds
// of its arguments, one letter each:
//   u uint, i int, f float, b flag (GLboolean), o WebGL object or null,
//   s string, v typed array or ArrayBuffer read in place (null allowed),
//   w the same, written to (readPixels), F / I a script array or typed array
//   of 32-bit floats / integers, d bufferData's size (a Number) or array,
//   e drawElements' byte offset (a Number, anything else is 0),
//   c an enum where undefined or null records GL_INVALID_ENUM before any
//   conversion (enable, pixelStorei), n getParameter's pname, read as a
//   number without a conversion check.
// The count of arguments is exact unless atLeast is set.
#include <array>
#include <cstddef>

namespace kestrel::renderer {

struct WebGLFunction {
    const char* scriptName;
    const char* nativeName;
    const char* argumentKinds;
    bool atLeast;
};

constexpr size_t kWebGLFunctionCount = 135;
extern const std::array<WebGLFunction, kWebGLFunctionCount> webglContextFunctions;

} // namespace kestrel::renderer
