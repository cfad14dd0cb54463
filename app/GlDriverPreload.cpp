#include "app/GlDriverPreload.h"

#include <GL/glx.h>

// GLFW's header of native handles needs the XRandR headers too; this one
// function of it is all that is used here.
extern "C" Display* glfwGetX11Display(void);

namespace kestrel {

void preloadGlDriver() {
    Display* display = glfwGetX11Display();
    if (display != nullptr) glXQueryExtensionsString(display, DefaultScreen(display));
}

} // namespace kestrel
