#pragma once
// The arguments of a "__gl" function converted by its kind letters (listed in
// WebGLBindingsInvocation.h). Every argument is converted, also after
// one has failed; the caller reports the failure once. The scalar kinds are
// converted by one template, from a se::Value or straight from the script
// value, and so are WebGL objects, so a function of scalars and objects only
// can skip the se::Value list.
#include <v8.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "render/webgl/WebGLCall.h"
#include "scripting/jswrapper/v8/Value.h"

namespace kestrel::webglbindings {

struct WebGLArgument {
    // Provided, so that a new argument runs only the member initializers
    // below instead of first clearing the whole record (a block clear per
    // argument on every call).
    WebGLArgument() noexcept {}

    uint32_t u = 0;
    int32_t i = 0;
    float f = 0;
    GLboolean flag = 0;
    bool isNumber = false;  // kind d: a size rather than an array
    renderer::WebGLObject* object = nullptr;
    std::string text;
    renderer::WebGLMutableBytes bytes;  // kinds v, w and d
    // Kinds F and I: 32-bit values in place, or a copy of a script array.
    const void* values = nullptr;
    size_t count = 0;
    std::vector<uint32_t> copy;

    renderer::WebGLBytes view() const { return {bytes.data, bytes.length}; }
    renderer::WebGLFloats floats() const { return {static_cast<const GLfloat*>(values), count}; }
    renderer::WebGLInts ints() const { return {static_cast<const GLint*>(values), count}; }
};

// The converted arguments of one call, in place for the longest kinds string.
using WebGLArguments = se::InlineVector<WebGLArgument, 10>;

enum class ArgumentsResult {
    Converted,
    Failed,         // a conversion failed: report "Error processing arguments"
    EnumRefused,    // kind c got undefined or null: GL_INVALID_ENUM is pending
};

// The kinds read from a number or a boolean alone.
constexpr bool isScalarKind(char kind) {
    return kind == 'u' || kind == 'c' || kind == 'i' || kind == 'f' || kind == 'b' || kind == 'e';
}

// The 32 bits of an integer kind (u c i b e) from a value that answers
// isNumber, toNumber, isBoolean and toBoolean (a se::Value, or
// WebGLScriptValue below): a number by ToUint32, a boolean as 1 or 0, and
// for e 0 for anything but a number. Anything else fails with a 0.
template <typename V>
bool scalarBits(char kind, const V& value, uint32_t* out) {
    *out = 0;
    if (value.isNumber())
        *out = se::numberToUint32(value.toNumber());
    else if (kind == 'e')
        return true;
    else if (value.isBoolean())
        *out = value.toBoolean() ? 1 : 0;
    else
        return false;
    return true;
}

// A float takes a number that is not NaN; anything else fails with a 0.
template <typename V>
bool scalarFloat(const V& value, float* out) {
    const bool ok = value.isNumber() && !std::isnan(value.toNumber());
    *out = ok ? static_cast<float>(value.toNumber()) : 0.0f;
    return ok;
}

// A flag is the low bits of the integer's ToInt32.
constexpr GLboolean scalarFlag(uint32_t bits) { return static_cast<GLboolean>(static_cast<uint16_t>(bits)); }

// One argument of a scalar kind, by the conversions above.
template <typename V>
bool convertScalar(char kind, const V& value, WebGLArgument* out) {
    if (kind == 'f') return scalarFloat(value, &out->f);
    uint32_t bits = 0;
    const bool ok = scalarBits(kind, value, &bits);
    switch (kind) {
    case 'u':
    case 'c':
        out->u = bits;
        break;
    case 'i':
    case 'e':
        out->i = static_cast<int32_t>(bits);
        break;
    case 'b':
        out->flag = scalarFlag(bits);
        break;
    default:
        return false;
    }
    return ok;
}

// A script value read in place with the answers its se::Value would give: a
// value that becomes undefined as a se::Value (a symbol, a BigInt) counts as
// undefined here too.
class WebGLScriptValue {
public:
    explicit WebGLScriptValue(v8::Local<v8::Value> value) : value(value) {}
    v8::Local<v8::Value> script() const { return value; }
    bool isNumber() const { return value->IsNumber(); }
    double toNumber() const { return value.As<v8::Number>()->Value(); }
    bool isBoolean() const { return value->IsBoolean(); }
    bool toBoolean() const { return value->IsTrue(); }
    bool isNullOrUndefined() const {
        return !(value->IsNumber() || value->IsString() || value->IsBoolean() || value->IsObject());
    }

private:
    v8::Local<v8::Value> value;
};

// A scalar read straight into a local of its GL type by the conversions
// above, for a call that runs only when every argument converts: GLuint as
// kind u, GLint as i, GLfloat as f, GLboolean as b.
template <typename T>
constexpr char scalarKindOf() {
    static_assert(std::is_same_v<T, GLuint> || std::is_same_v<T, GLint> || std::is_same_v<T, GLfloat> ||
                      std::is_same_v<T, GLboolean>,
                  "a scalar local is a GLuint, GLint, GLfloat or GLboolean");
    if constexpr (std::is_same_v<T, GLuint>)
        return 'u';
    else if constexpr (std::is_same_v<T, GLint>)
        return 'i';
    else if constexpr (std::is_same_v<T, GLfloat>)
        return 'f';
    else
        return 'b';
}

template <typename T>
bool readScalar(const WebGLScriptValue& value, T* out) {
    constexpr char kind = scalarKindOf<T>();
    if constexpr (kind == 'f') {
        return scalarFloat(value, out);
    } else {
        uint32_t bits = 0;
        if (!scalarBits(kind, value, &bits)) return false;
        if constexpr (kind == 'b')
            *out = scalarFlag(bits);
        else
            *out = static_cast<T>(bits);
        return true;
    }
}

// The same local from a converted record.
template <typename T>
T scalarOf(const WebGLArgument& argument) {
    constexpr char kind = scalarKindOf<T>();
    if constexpr (kind == 'u')
        return argument.u;
    else if constexpr (kind == 'i')
        return argument.i;
    else if constexpr (kind == 'f')
        return argument.f;
    else
        return argument.flag;
}

// The arguments of a call from script, as a list of WebGLScriptValue.
struct WebGLScriptArguments {
    const v8::FunctionCallbackInfo<v8::Value>& info;
    size_t size() const { return static_cast<size_t>(info.Length()); }
    WebGLScriptValue operator[](size_t index) const { return WebGLScriptValue(info[static_cast<int>(index)]); }
};

// Converts args[k] by kinds[k] for the count kinds; args must hold at least
// that many values. The script form takes scalar kinds and o only.
ArgumentsResult convertWebGLArguments(const char* kinds, size_t count, const se::ValueList& args,
                                      WebGLArguments& out);
ArgumentsResult convertWebGLArguments(const char* kinds, size_t count, const WebGLScriptArguments& args,
                                      WebGLArguments& out);

// The view conversion on its own: null or undefined give no bytes; a typed
// array, DataView or ArrayBuffer gives its memory in place.
bool seval_to_webgl_bytes(const se::Value& value, renderer::WebGLMutableBytes* out);

} // namespace kestrel::webglbindings
