/*
 * Fills webGLContextObject through registerWebGLContext and passes its result back.
 */
#include "scripting/manual/WebGLBindings.h"

#include "scripting/manual/GlobalBindings.h"

bool registerWebGLBindings(se::Object* global) {
    return registerWebGLContext(global, webGLContextObject);
}
