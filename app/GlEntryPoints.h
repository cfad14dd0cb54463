#pragma once
// Loads the GL entry points with GLEW and, when the core framebuffer calls are
// missing, takes them from the ARB or EXT framebuffer extension.
#include <string>

namespace kestrel {

enum class FramebufferSource { Core, ArbExtension, ExtExtension, None };

// Where the framebuffer entry points come from, given whether GLEW loaded the
// core ones and the context's extension text (may be null).
FramebufferSource chooseFramebufferSource(bool coreLoaded, const char* extensions);

// Runs glewInit and the framebuffer fallback on the current context, logging
// as it goes. False, with the reason in `error`, when GL cannot be used.
bool loadGlEntryPoints(std::string& error);

} // namespace kestrel
