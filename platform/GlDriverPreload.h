// Mesa's GL driver, opened before the program starts its other threads.
#pragma once

namespace kestrel {
namespace platform {

// Opens Mesa's GLX vendor library and its DRI driver (one file for every
// Mesa driver, with LLVM behind it: the largest code the program loads) when
// there is an X display to draw on and no other GLX vendor is asked for. The
// window's creation opens both again, and then finds them loaded. Call it
// while the process has one thread: loaded beside the engine's set-up thread,
// inside the window's creation, the driver takes about 20 ms longer. When a
// file is missing nothing happens; the window's creation then loads what it
// finds as it always does.
void preloadGlDriver();

} // namespace platform
} // namespace kestrel
