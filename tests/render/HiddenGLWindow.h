#pragma once
// A hidden GLFW window whose compatibility-profile context is current, with
// GLEW loaded: made once for the whole test binary.
#include <string>

// Null error text when the context is ready; otherwise why it is not.
const std::string* hiddenGLWindowError();
