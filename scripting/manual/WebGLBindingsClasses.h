#pragma once
// The script classes of the WebGL wrappers, the script objects made for new
// wrappers, and the map that keeps shader script objects alive until their
// shader is deleted or the engine cleans up.
#include <v8.h>

#include "render/webgl/WebGLObjects.h"
#include "scripting/jswrapper/v8/Value.h"

namespace se {
class ScriptClass;
}

namespace kestrel::webglbindings {

// Installs "WebGLObject", the six wrapper classes and "WebGLActiveInfo".
void registerWebGLClasses(se::Object* global);

// The wrapper of a script object of one of the wrapper classes, else null.
renderer::WebGLObject* wrapperOf(se::Object* object);

// The same for optimised code, which must not look anything up: null,
// undefined and what converts to undefined give no wrapper, and only an object made from a wrapper class's
// template whose native is set and not awaiting its release gives its
// wrapper. False for anything else, which the general conversion checks.
bool fastWrapperOf(v8::Local<v8::Value> value, renderer::WebGLObject** out);

// A new auto-rooted script object of the wrapper's class with "_id" set,
// owning the wrapper's creation reference.
bool wrapperToScript(renderer::WebGLObject* wrapper, se::Value* out);

// A new "WebGLActiveInfo" object (no native).
se::Object* createActiveInfoObject();

// The stored script object of a shader made by createShader, or null.
void rememberShaderObject(GLuint shader, const se::Value& object);
void forgetShaderObject(GLuint shader);
const se::Value* findShaderObject(GLuint shader);
void forgetAllShaderObjects();

} // namespace kestrel::webglbindings
