// The floor under the program's start-up: a bare GLFW program that opens the
// same 1920x1080 window with the same framebuffer bits and GL context as the
// game's view, makes it current, then clears and presents one frame. It links
// GLFW and GL only and prints its marks as the program does (start-up phase
// lines on stderr, the monotonic clock in nanoseconds): "window" once the
// context is current, "first-frame" after the first present. Built with
// KESTREL_FLOOR_WITH_V8 it also links V8's library, as the program does, and
// names it once after the frame: the floor that V8's loading adds to.
#include <GLFW/glfw3.h>

#ifdef KESTREL_FLOOR_WITH_V8
#include <v8.h>
#endif

#include <time.h>

#include <cstdio>

namespace {

void mark(const char* name) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "startup phase %s %lld\n", name,
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}

} // namespace

int main() {
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    GLFWwindow* window = glfwCreateWindow(1920, 1080, "Kestrel Game", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    mark("window");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers(window);
    mark("first-frame");
#ifdef KESTREL_FLOOR_WITH_V8
    std::fprintf(stderr, "V8 %s\n", v8::V8::GetVersion());
#endif
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
