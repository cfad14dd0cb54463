/*
 * Builds the two things a WebGL call can end with: a refusal with its error pending, or a typed
 * answer. The factories here start from of(), which sets the kind and leaves the other fields at
 * their defaults, then fill the one field that belongs to that kind.
 */
#include "render/webgl/WebGLCall.h"

#include "render/webgl/WebGLContextState.h"

#include <utility>

namespace kestrel::renderer {

WebGLCall webglRefuse(GLenum error) {
    webglRecordError(error);
    return WebGLCall::Refused;
}

WebGLValue WebGLValue::string(std::string value) {
    WebGLValue result = of(Kind::String);
    result.text = std::move(value);
    return result;
}

WebGLValue WebGLValue::float32Array(std::vector<float> values) {
    WebGLValue result = of(Kind::Float32Array);
    result.floats = std::move(values);
    return result;
}

WebGLValue WebGLValue::int32Array(std::vector<int32_t> values) {
    WebGLValue result = of(Kind::Int32Array);
    result.ints = std::move(values);
    return result;
}

WebGLValue WebGLValue::booleanArray(std::vector<int32_t> values) {
    WebGLValue result = of(Kind::BooleanArray);
    for (int32_t& value : values) {
        // Any nonzero value becomes 1, so 4, 0, -1 is stored as 1, 0, 1.
        value = value != 0;
    }
    result.ints = std::move(values);
    return result;
}

WebGLValue WebGLValue::wrapper(WebGLObject* object) {
    WebGLValue result = of(Kind::Wrapper);
    // Only the pointer is kept; the value never deletes the object.
    result.object = object;
    return result;
}

WebGLValue webglWrapperValue(GLint name, WebGLObject::Type type) {
    if (name <= 0) {
        return WebGLValue::null();
    }
    WebGLObject* object = webglIds(type).find(static_cast<GLuint>(name));
    return object ? WebGLValue::wrapper(object) : WebGLValue::undefined();
}

} // namespace kestrel::renderer
