#include "HiddenGLWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace {

std::string makeContext() {
    if (!glfwInit()) {
        return "GLFW could not start: the render tests need an X display (run them under xvfb-run)";
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(64, 64, "render tests", nullptr, nullptr);
    if (!window) {
        return "no GL window could be created";
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        return "GLEW could not load the GL entry points";
    }
    glGetError();  // GLEW's probing may leave an error behind
    return {};
}

} // namespace

const std::string* hiddenGLWindowError() {
    static const std::string error = makeContext();
    return error.empty() ? nullptr : &error;
}
