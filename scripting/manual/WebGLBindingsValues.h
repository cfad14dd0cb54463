#pragma once
// Script values for the answers of the native WebGL queries.
#include "render/webgl/WebGLCall.h"
#include "scripting/jswrapper/v8/Value.h"

namespace kestrel::webglbindings {

// Typed arrays and arrays are new objects holding a copy of the values; a
// wrapper answers with its script object, or null when it has none.
void webglValueToScript(const renderer::WebGLValue& value, se::Value* out);

} // namespace kestrel::webglbindings
