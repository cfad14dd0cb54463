/*
 * Makes a hidden 64 by 64 window with a GL context once, on the first webglTestWindowError() call;
 * later calls get that first result back, failure included.
 */
#include "tests/scripting/WebGLTestWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace kestrel::test {
namespace {

std::string openWindow() {
    if (!glfwInit()) return "glfwInit failed (no display?)";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    GLFWwindow* window = glfwCreateWindow(64, 64, "WebGL bindings test", nullptr, nullptr);
    if (!window) return "no GL 2.1 window could be made";
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return "glewInit failed";
    // Empties GL's error queue, where glewInit() may leave an entry, so later glGetError() checks
    // start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    return {};
}

} // namespace

const std::string& webglTestWindowError() {
    static const std::string error = openWindow();
    return error;
}

} // namespace kestrel::test
