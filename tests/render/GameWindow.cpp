/*
 * Creates one game-sized window on first use and keeps the pointer, or the reason for failure, in
 * function statics that later scopes read. A scope switches to that window's context only if it
 * exists, and its destructor undoes the switch.
 */
#include "GameWindow.h"

#include "HiddenGLWindow.h"

#include "render/GLStateCache.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace {

GLFWwindow* gameWindow(std::string& error) {
    static GLFWwindow* window = nullptr;
    static std::string failure;
    // A failure is remembered as well, so creation is tried once and later scopes receive the same
    // text.
    if (window == nullptr && failure.empty()) {
        // The hidden window starts GLFW and loads GLEW's entry points.
        if (const std::string* hidden = hiddenGLWindowError()) {
            failure = *hidden;
        } else {
            glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
            glfwWindowHint(GLFW_STENCIL_BITS, 8);
            glfwWindowHint(GLFW_DEPTH_BITS, 24);
            window = glfwCreateWindow(kGameWindowWidth, kGameWindowHeight, "Kestrel Game", nullptr, nullptr);
            if (window == nullptr) {
                failure = "no 1920x1080 GL window could be created";
            }
        }
    }
    error = failure;
    return window;
}

} // namespace

GameWindowScope::GameWindowScope() {
    GLFWwindow* window = gameWindow(error_);
    if (window == nullptr) {
        return;
    }
    previous_ = glfwGetCurrentContext();
    glfwMakeContextCurrent(window);
    glCacheInvalidate();
    glGetError();
}

GameWindowScope::~GameWindowScope() {
    // With an error set, the constructor left the current context alone, so nothing needs putting
    // back.
    if (error_.empty() && previous_ != nullptr) {
        glCacheInvalidate();
        glfwMakeContextCurrent(previous_);
    }
}
