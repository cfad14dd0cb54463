/*
 * Answers script queries about context state, capabilities and vertex attributes. getParameter
 * first sorts the pname into an answer kind, then reads GL, the state cache or a constant and
 * wraps the result in the shape that kind calls for. Bindings come back as wrappers rather than GL
 * names, found through the id maps. Values recorded outside GL, such as the unpack flags and the
 * current vertex attributes, are answered from those records.
 */
#include "render/webgl/WebGLQueries.h"

#include "core/Log.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLTextureCalls.h"

#include <cmath>

namespace kestrel::renderer::webgl {
namespace {

// WebGL counts these limits in four-component vectors, while the desktop GL queries used below
// count uniform components, so these names are recognised here and not passed on to GL.
constexpr GLenum kMaxVaryingVectors = 0x8DFC;
constexpr GLenum kMaxVertexUniformVectors = 0x8DFB;
constexpr GLenum kMaxFragmentUniformVectors = 0x8DFD;

// How a pname is read and in which shape its value is returned. A kind fixes the number of values
// too, so a pname filed under the wrong one would be cut short or padded with zeros.
enum class Answer {
    None,
    Boolean,
    Integer,
    UnsignedInteger,
    Number,
    Floats2,
    Floats4,
    Ints4,
    Ints2,
    BooleanMask,
    NoFormats,
    String,
    BufferWrapper,
    ProgramWrapper,
    FramebufferWrapper,
    RenderbufferWrapper,
    TextureWrapper,
    UniformVectors,
    VaryingVectors,
    FlipY,
    Premultiply,
    False,
};

// Pure lookup without GL calls. A pname that is not listed gives None, which getParameter turns
// into null before GL sees it, so such a name raises no GL error.
Answer answerFor(GLenum pname) {
    switch (pname) {
    case GL_CULL_FACE:
    case GL_DEPTH_TEST:
    case GL_DEPTH_WRITEMASK:
    case GL_STENCIL_TEST:
    case GL_DITHER:
    case GL_BLEND:
    case GL_SCISSOR_TEST:
    case GL_POLYGON_OFFSET_FILL:
    case GL_SAMPLE_COVERAGE_INVERT:
        return Answer::Boolean;
    case GL_CULL_FACE_MODE:
    case GL_FRONT_FACE:
    case GL_DEPTH_FUNC:
    case GL_STENCIL_CLEAR_VALUE:
    case GL_STENCIL_FUNC:
    case GL_STENCIL_FAIL:
    case GL_STENCIL_PASS_DEPTH_FAIL:
    case GL_STENCIL_PASS_DEPTH_PASS:
    case GL_STENCIL_REF:
    case GL_UNPACK_ALIGNMENT:
    case GL_MAX_TEXTURE_SIZE:
    case GL_STENCIL_BITS:
    case GL_BLEND_EQUATION:
    case GL_BLEND_DST_RGB:
    case GL_BLEND_SRC_RGB:
    case GL_BLEND_DST_ALPHA:
    case GL_BLEND_SRC_ALPHA:
    case GL_GENERATE_MIPMAP_HINT:
    case GL_ACTIVE_TEXTURE:
    case GL_MAX_RENDERBUFFER_SIZE:
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
    case GL_NUM_COMPRESSED_TEXTURE_FORMATS:
    case GL_STENCIL_BACK_FUNC:
    case GL_STENCIL_BACK_FAIL:
    case GL_STENCIL_BACK_PASS_DEPTH_FAIL:
    case GL_STENCIL_BACK_PASS_DEPTH_PASS:
    case GL_BLEND_EQUATION_ALPHA:
    case GL_MAX_VERTEX_ATTRIBS:
    case GL_MAX_TEXTURE_IMAGE_UNITS:
    case GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS:
    case GL_STENCIL_BACK_REF:
        return Answer::Integer;
    // Masks use all 32 bits, so they are kept apart from the signed integers: a mask with every
    // bit set would otherwise reach script as -1.
    case GL_STENCIL_VALUE_MASK:
    case GL_STENCIL_WRITEMASK:
    case GL_STENCIL_BACK_VALUE_MASK:
    case GL_STENCIL_BACK_WRITEMASK:
        return Answer::UnsignedInteger;
    case GL_LINE_WIDTH:
    case GL_DEPTH_CLEAR_VALUE:
    case GL_POLYGON_OFFSET_UNITS:
    case GL_POLYGON_OFFSET_FACTOR:
    case GL_SAMPLE_COVERAGE_VALUE:
        return Answer::Number;
    case GL_DEPTH_RANGE:
    case GL_ALIASED_POINT_SIZE_RANGE:
    case GL_ALIASED_LINE_WIDTH_RANGE:
        return Answer::Floats2;
    case GL_COLOR_CLEAR_VALUE:
    case GL_BLEND_COLOR:
        return Answer::Floats4;
    case GL_VIEWPORT:
    case GL_SCISSOR_BOX:
        return Answer::Ints4;
    case GL_MAX_VIEWPORT_DIMS:
        return Answer::Ints2;
    case GL_COLOR_WRITEMASK:
        return Answer::BooleanMask;
    case GL_COMPRESSED_TEXTURE_FORMATS:
        return Answer::NoFormats;
    case GL_VENDOR:
    case GL_RENDERER:
    case GL_VERSION:
    case GL_SHADING_LANGUAGE_VERSION:
        return Answer::String;
    case GL_ARRAY_BUFFER_BINDING:
    case GL_ELEMENT_ARRAY_BUFFER_BINDING:
        return Answer::BufferWrapper;
    case GL_CURRENT_PROGRAM:
        return Answer::ProgramWrapper;
    case GL_FRAMEBUFFER_BINDING:
        return Answer::FramebufferWrapper;
    case GL_RENDERBUFFER_BINDING:
        return Answer::RenderbufferWrapper;
    case GL_TEXTURE_BINDING_2D:
    case GL_TEXTURE_BINDING_CUBE_MAP:
        return Answer::TextureWrapper;
    case kMaxVertexUniformVectors:
    case kMaxFragmentUniformVectors:
        return Answer::UniformVectors;
    case kMaxVaryingVectors:
        return Answer::VaryingVectors;
    case kUnpackFlipYWebGL:
        return Answer::FlipY;
    case kUnpackPremultiplyAlphaWebGL:
        return Answer::Premultiply;
    case kUnpackColorspaceConversionWebGL:
        return Answer::False;
    default:
        return Answer::None;
    }
}

// The zero start value is the answer when GL refuses the pname and writes nothing.
GLint glInteger(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

std::vector<float> glFloats(GLenum pname, size_t count) {
    // GL writes as many values as the pname has, whatever the caller asked for, so the buffer has
    // room for four and is cut to count afterwards. No pname that writes more than four may come
    // here.
    std::vector<float> values(4, 0.0f);
    glGetFloatv(pname, values.data());
    values.resize(count);
    return values;
}

// Reads through floats and drops the fraction toward zero: a viewport of 0, 0, 1280, 720 comes
// back as those same integers, and -0.5 would become 0.
std::vector<int32_t> truncatedFloats(GLenum pname, size_t count) {
    std::vector<int32_t> values;
    for (float value : glFloats(pname, count)) {
        values.push_back(static_cast<int32_t>(std::trunc(value)));
    }
    return values;
}

std::string glString(GLenum pname) {
    const auto* text = reinterpret_cast<const char*>(glGetString(pname));
    // glGetString returns null on an error, and a std::string must not be built from null.
    return text ? text : "";
}

} // namespace

WebGLValue getParameter(GLenum pname) {
    switch (answerFor(pname)) {
    case Answer::Boolean: {
        GLboolean value = GL_FALSE;
        glGetBooleanv(pname, &value);
        return WebGLValue::boolean(value != GL_FALSE);
    }
    case Answer::Integer:
        return WebGLValue::integer(glInteger(pname));
    case Answer::UnsignedInteger:
        // GL hands the mask over as a signed integer; the cast restores its bits, so -1 becomes
        // 4294967295.
        return WebGLValue::unsignedInteger(static_cast<uint32_t>(glInteger(pname)));
    case Answer::Number:
        return WebGLValue::number(glFloats(pname, 1)[0]);
    case Answer::Floats2:
        return WebGLValue::float32Array(glFloats(pname, 2));
    case Answer::Floats4:
        return WebGLValue::float32Array(glFloats(pname, 4));
    case Answer::Ints4:
        return WebGLValue::int32Array(truncatedFloats(pname, 4));
    case Answer::Ints2:
        return WebGLValue::int32Array(truncatedFloats(pname, 2));
    case Answer::BooleanMask: {
        // GL writes one integer per colour channel, 0 or 1, in the order red, green, blue, alpha.
        std::vector<int32_t> mask(4, 0);
        glGetIntegerv(pname, mask.data());
        return WebGLValue::booleanArray(std::move(mask));
    }
    case Answer::NoFormats:
        // The list is empty whatever GL supports, although GL_NUM_COMPRESSED_TEXTURE_FORMATS is
        // still answered with GL's own count.
        return WebGLValue::float32Array({});
    case Answer::String:
        return WebGLValue::string(glString(pname));
    case Answer::BufferWrapper:
        // GL knows only the bound name; the type picks the class whose wrapper stands for it. The
        // same number can be in use in several classes at once, so a wrong type could find an
        // unrelated object.
        return webglWrapperValue(glInteger(pname), WebGLObject::Type::Buffer);
    case Answer::ProgramWrapper:
        return webglWrapperValue(glInteger(pname), WebGLObject::Type::Program);
    case Answer::FramebufferWrapper:
        return webglWrapperValue(glInteger(pname), WebGLObject::Type::Framebuffer);
    case Answer::RenderbufferWrapper:
        return webglWrapperValue(glInteger(pname), WebGLObject::Type::Renderbuffer);
    case Answer::TextureWrapper:
        return webglWrapperValue(glInteger(pname), WebGLObject::Type::Texture);
    case Answer::UniformVectors: {
        const GLenum components = pname == kMaxVertexUniformVectors ? GL_MAX_VERTEX_UNIFORM_COMPONENTS
                                                                    : GL_MAX_FRAGMENT_UNIFORM_COMPONENTS;
        // Four components make one vector: 4096 components are answered as 1024.
        return WebGLValue::integer(glInteger(components) / 4);
    }
    case Answer::VaryingVectors:
        // A constant, not a query: 8 is the minimum WebGL guarantees for varying vectors.
        return WebGLValue::integer(8);
    case Answer::FlipY:
        // Desktop GL has no such pixel store setting, so the flag lives in the state cache.
        return WebGLValue::boolean(glCacheIsFlipY());
    case Answer::Premultiply:
        return WebGLValue::boolean(glCacheIsPremultiplyAlpha());
    case Answer::False:
        return WebGLValue::boolean(false);
    case Answer::None:
        break;
    }
    // Reached only for None, since the other kinds return inside the switch.
    writeLog("D/jswrapper (%d): glGetIntegerv: pname: 0x%x", __LINE__, pname);
    return WebGLValue::null();
}

std::vector<std::string> getSupportedExtensions(const WebGLConfigurationExtensions& configuration) {
    // If GL gives no extension text, the list is built from an empty string and the configuration
    // alone.
    return webglExtensionList(glString(GL_EXTENSIONS), configuration);
}

WebGLValue getVertexAttrib(GLuint index, GLenum pname) {
    if (pname == GL_CURRENT_VERTEX_ATTRIB) {
        // Answered from the recorded value: a compatibility-profile GL has no
        // current value for attribute 0 and raises an error instead.
        if (const auto current = webglCurrentVertexAttrib(index)) {
            return WebGLValue::float32Array(std::vector<float>(current->begin(), current->end()));
        }
        // Without a recorded value GL is asked, and the zeros stay in place if it refuses the
        // index.
        std::vector<float> values(4, 0.0f);
        glGetVertexAttribfv(index, pname, values.data());
        return WebGLValue::float32Array(std::move(values));
    }
    // One integer is enough here because the only pname with four values, the current attribute,
    // has returned above.
    GLint value = 0;
    glGetVertexAttribiv(index, pname, &value);
    switch (pname) {
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: {
        // With no buffer attached GL answers 0. A name without an entry in the map gives null.
        WebGLObject* buffer = webglBufferIds().find(static_cast<GLuint>(value));
        return buffer ? WebGLValue::wrapper(buffer) : WebGLValue::null();
    }
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
        return WebGLValue::boolean(value != 0);
    default:
        return WebGLValue::integer(value);
    }
}

WebGLValue getVertexAttribOffset(GLuint index, GLenum pname) {
    if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
        return WebGLValue::undefined();
    }
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, pname, &pointer);
    // With a buffer bound, the pointer GL stores is really a byte offset, so an attribute set up
    // at offset 12 is answered as 12. A double holds offsets exactly up to 2 to the power of 53.
    return WebGLValue::number(static_cast<double>(reinterpret_cast<uintptr_t>(pointer)));
}

} // namespace kestrel::renderer::webgl
