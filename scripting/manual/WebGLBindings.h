#pragma once
// The WebGL-style GL context "__gl": its wrapper classes and every function of
// the context, "_flushCommands" included.
#include <functional>

#include "render/webgl/WebGLExtensions.h"

namespace se {
class Object;
}

// The register callback: fills the "__gl" object that the global bindings
// made (webGLContextObject). Always true.
bool registerWebGLBindings(se::Object* global);

// Installs the WebGL classes under the global object and defines the context
// functions on the given context object.
bool registerWebGLContext(se::Object* global, se::Object* context);

// Where getSupportedExtensions learns what the engine's GL configuration
// offers; the application installs it. Without one no extension is added.
void setWebGLConfigurationSource(std::function<kestrel::renderer::WebGLConfigurationExtensions()> source);
