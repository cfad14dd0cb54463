#pragma once
// A hidden GLFW window with a current compatibility-profile GL context and
// GLEW loaded, made on first use and kept for the whole test binary.
#include <string>

namespace kestrel::test {

// Empty when the context is current; otherwise why it could not be made.
const std::string& webglTestWindowError();

} // namespace kestrel::test
