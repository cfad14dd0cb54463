// The GL driver, loaded while the program still has one thread: loaded beside
// the engine's set-up thread, inside the window's creation, the driver (Mesa's
// with LLVM behind it is the largest code the program loads) takes about
// 20 ms longer.
#pragma once

namespace kestrel {

// Asks GLX for the extensions of the X display's default screen, once GLFW
// has connected to it. libglvnd then loads the vendor library that the X
// server names for that screen (or the one __GLX_VENDOR_LIBRARY_NAME asks
// for), and the vendor its driver, from every folder it searches: what the
// window's creation needs next, and then finds loaded. Call it after a
// successful glfwInit.
void preloadGlDriver();

} // namespace kestrel
