#include "HiddenGLWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>

namespace {

std::string lastGlfwError;

std::string makeContext() {
    glfwSetErrorCallback([](int, const char* description) { lastGlfwError = description ? description : ""; });
    // A display under heavy load may refuse a connection for a moment: a few
    // tries before the tests give up on it.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !(started = glfwInit()); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!started) {
        return "GLFW could not start (" + lastGlfwError +
               "): the render tests need an X display (run them under xvfb-run)";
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
