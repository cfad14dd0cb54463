#pragma once
// The shapes shared by the native WebGL operations: how a call ends, the
// script memory it reads or writes (used in place, with its length), and the
// values the queries answer with.
#include "render/webgl/WebGLObjects.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::renderer {

// Refused: a WebGL rule was broken, the error is pending and GL was not called.
enum class WebGLCall { Done, Refused };

// Records the error for getError and refuses the call.
WebGLCall webglRefuse(GLenum error);

// Bytes of a typed array or ArrayBuffer; null with length 0 for none.
struct WebGLBytes {
    const void* data = nullptr;
    size_t length = 0;
};

struct WebGLMutableBytes {
    void* data = nullptr;
    size_t length = 0;
};

// 32-bit values delivered by a script array or typed array.
template <typename T>
struct WebGLValues {
    const T* data = nullptr;
    size_t count = 0;
};
using WebGLFloats = WebGLValues<GLfloat>;
using WebGLInts = WebGLValues<GLint>;

// A query's answer in WebGL's types; the binding layer turns it into a script value.
struct WebGLValue {
    enum class Kind {
        Undefined,
        Null,
        Boolean,          // scalar is 0 or 1
        Integer,          // scalar holds a signed 32-bit value
        UnsignedInteger,  // scalar holds an unsigned 32-bit value
        Number,
        String,
        Float32Array,     // floats
        Int32Array,       // ints
        BooleanArray,     // ints, each 0 or 1
        Wrapper,          // object: the wrapper whose script object is the answer
    };
    Kind kind = Kind::Null;
    double scalar = 0;  // Boolean, Integer, UnsignedInteger and Number
    std::string text;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    WebGLObject* object = nullptr;

    static WebGLValue undefined() { return of(Kind::Undefined); }
    static WebGLValue null() { return of(Kind::Null); }
    static WebGLValue boolean(bool value) { return of(Kind::Boolean, value ? 1.0 : 0.0); }
    static WebGLValue integer(int32_t value) { return of(Kind::Integer, double(value)); }
    static WebGLValue unsignedInteger(uint32_t value) { return of(Kind::UnsignedInteger, double(value)); }
    static WebGLValue number(double value) { return of(Kind::Number, value); }
    static WebGLValue string(std::string value);
    static WebGLValue float32Array(std::vector<float> values);
    static WebGLValue int32Array(std::vector<int32_t> values);
    static WebGLValue booleanArray(std::vector<int32_t> values);
    static WebGLValue wrapper(WebGLObject* object);

private:
    static WebGLValue of(Kind kind, double scalar = 0) {
        WebGLValue value;
        value.kind = kind;
        value.scalar = scalar;
        return value;
    }
};

// The answer for a GL name of a class: null for 0 or less, undefined for a
// name the WebGL bindings did not make, else its wrapper.
WebGLValue webglWrapperValue(GLint name, WebGLObject::Type type);

} // namespace kestrel::renderer
