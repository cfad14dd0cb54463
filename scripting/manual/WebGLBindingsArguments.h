#pragma once
// The arguments of a "__gl" function converted by its kind letters (listed in
// WebGLBindingsInvocation.h). Every argument is converted, also after
// one has failed; the caller reports the failure once.
#include <cstdint>
#include <string>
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

// Converts args[k] by kinds[k] for the count kinds; args must hold at least
// that many values.
ArgumentsResult convertWebGLArguments(const char* kinds, size_t count, const se::ValueList& args,
                                      WebGLArguments& out);

// The view conversion on its own: null or undefined give no bytes; a typed
// array, DataView or ArrayBuffer gives its memory in place.
bool seval_to_webgl_bytes(const se::Value& value, renderer::WebGLMutableBytes* out);

} // namespace kestrel::webglbindings
