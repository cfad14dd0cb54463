#pragma once
// GLFW key and mouse-button numbers translated to the codes the scripts receive.
#include <cstdint>

namespace kestrel {

// The browser-style key code of a GLFW key; -1 for keys without one.
int32_t keyCodeForGlfwKey(int glfwKey);
// Left 0, middle 1, right 2; further buttons keep their GLFW number.
uint16_t mouseButtonForGlfwButton(int glfwButton);

} // namespace kestrel
