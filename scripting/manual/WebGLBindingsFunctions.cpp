#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "render/webgl/WebGLCommandBatch.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLQueries.h"
#include "render/webgl/WebGLShaderCalls.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/manual/Conversions.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/manual/WebGLBindingsClasses.h"
#include "scripting/manual/WebGLBindingsInvocation.h"
#include "scripting/manual/WebGLBindingsValues.h"

namespace gl = kestrel::renderer::webgl;
using kestrel::renderer::WebGLConfigurationExtensions;
using kestrel::renderer::WebGLObject;
using kestrel::renderer::WebGLValue;

namespace {

std::function<WebGLConfigurationExtensions()>& configurationSource() {
    static std::function<WebGLConfigurationExtensions()> source;
    return source;
}

} // namespace

void setWebGLConfigurationSource(std::function<WebGLConfigurationExtensions()> source) {
    configurationSource() = std::move(source);
}

namespace kestrel::webglbindings {

void WebGLInvocation::reportFailure(const char* text) const {
    reportLocation();
    se::logError("E/jswrapper (%d): %s\n", site.line, text);
}

bool WebGLInvocation::finish(renderer::WebGLCall call) const {
    if (call == renderer::WebGLCall::Done) return true;
    reportLocation();
    return false;
}

namespace {

using Call = WebGLInvocation;
using Type = WebGLObject::Type;

bool value(Call& c, const WebGLValue& answer) {
    webglValueToScript(answer, &c.rval);
    return true;
}

bool created(Call& c, WebGLObject* wrapper) {
    if (!wrapper) {
        c.reportLocation();
        return false;
    }
    return wrapperToScript(wrapper, &c.rval);
}

template <Type T>
bool createObject(Call& c) {
    return created(c, gl::createObject(T));
}

bool createShader(Call& c) {
    if (!created(c, gl::createShader(c.a[0].u))) return false;
    rememberShaderObject(wrapperOf(c.rval.toObject())->id, c.rval);
    return true;
}

template <Type T>
bool deleteObject(Call& c) {
    return c.finish(gl::deleteObject(T, c.a[0].object));
}

bool deleteShader(Call& c) {
    WebGLObject* shader = c.a[0].object;
    const GLuint name = shader ? shader->id : 0;
    if (!c.finish(gl::deleteObject(Type::Shader, shader))) return false;
    forgetShaderObject(name);
    return true;
}

template <Type T>
bool isObject(Call& c) {
    c.rval.setBoolean(gl::isObject(T, c.a[0].object));
    return true;
}

// getShaderParameter, getProgramParameter and getUniform take no null object.
bool refuseNullArguments(Call& c, size_t count) {
    c.rval.setNull();
    for (size_t index = 0; index < count; ++index) {
        if (c.args[index].isNullOrUndefined()) {
            c.reportFailure("Error processing arguments");
            return true;
        }
    }
    return false;
}

template <bool Attribute>
bool getActiveInfo(Call& c) {
    c.rval.setNull();
    std::optional<gl::WebGLActiveInfo> info;
    const auto call = Attribute ? gl::getActiveAttrib(c.a[0].object, c.a[1].i, info)
                                : gl::getActiveUniform(c.a[0].object, c.a[1].i, info);
    if (!c.finish(call)) return false;
    if (!info) return true;
    se::RootedHandle object(createActiveInfoObject());
    if (!object) return false;
    object->setProperty("size", se::Value(info->size));
    object->setProperty("type", se::Value(static_cast<int32_t>(info->type)));
    object->setProperty("name", se::Value(info->name));
    c.rval.setObject(object, true);
    return true;
}

bool getAttachedShaders(Call& c) {
    c.rval.setNull();
    std::vector<GLuint> shaders;
    if (!c.finish(gl::getAttachedShaders(c.a[0].object, shaders))) return false;
    se::RootedHandle array(se::Object::createArrayObject(shaders.size()));
    uint32_t slot = 0;
    for (GLuint shader : shaders) {
        if (const se::Value* object = findShaderObject(shader)) array->setArrayElement(slot++, *object);
    }
    c.rval.setObject(array, true);
    return true;
}

bool getUniform(Call& c) {
    if (refuseNullArguments(c, 2)) return false;
    const gl::WebGLUniformValue uniform = gl::getUniform(c.a[0].object, static_cast<GLint>(c.a[1].u));
    if (!uniform.supported) {
        char text[64];
        std::snprintf(text, sizeof text, "glGetUniformfv: Uniform Type (%d) not supported", uniform.type);
        kit::reportAt(c.site, text);
        return false;
    }
    return value(c, uniform.value);
}

template <GLint N>
bool uniformFloats(Call& c) {
    gl::uniformf(N, c.a[0].i, c.a[1].f, N > 1 ? c.a[2].f : 0, N > 2 ? c.a[3].f : 0, N > 3 ? c.a[4].f : 0);
    return true;
}

template <GLint N>
bool uniformInts(Call& c) {
    gl::uniformi(N, c.a[0].i, c.a[1].i, N > 1 ? c.a[2].i : 0, N > 2 ? c.a[3].i : 0, N > 3 ? c.a[4].i : 0);
    return true;
}

template <GLint N>
bool uniformFloatVector(Call& c) {
    gl::uniformfv(N, c.a[0].i, c.a[1].floats());
    return true;
}

template <GLint N>
bool uniformIntVector(Call& c) {
    gl::uniformiv(N, c.a[0].i, c.a[1].ints());
    return true;
}

template <GLint N>
bool uniformMatrix(Call& c) {
    return c.finish(gl::uniformMatrixfv(N, c.a[0].i, c.a[1].flag, c.a[2].floats()));
}

template <GLint N>
bool vertexAttribFloats(Call& c) {
    gl::vertexAttribf(N, c.a[0].u, c.a[1].f, N > 1 ? c.a[2].f : 0, N > 2 ? c.a[3].f : 0, N > 3 ? c.a[4].f : 0);
    return true;
}

template <GLint N>
bool vertexAttribVector(Call& c) {
    return c.finish(gl::vertexAttribfv(N, c.a[0].u, c.a[1].floats()));
}

bool getParameter(Call& c) {
    if (c.args.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "Wrong argument count passed to gl.getParameter, expected: %d, get: %d", 1,
                      0);
        kit::reportAt(c.site, text);
        return false;
    }
    const se::Value& pname = c.args[0];
    return value(c, gl::getParameter(static_cast<GLenum>(pname.isNumber() ? pname.toInt32() : 0)));
}

bool getShaderPrecisionFormat(Call& c) {
    if (c.args.size() < 2) {
        kit::reportArgumentCount(c.site, c.args.size(), 2);
        return false;
    }
    uint32_t shaderType = 0;
    uint32_t precisionType = 0;
    if (!seval_to_uint32(c.args[0], &shaderType)) {
        c.reportFailure("Convert shadertype failed!");
        return false;
    }
    if (!seval_to_uint32(c.args[1], &precisionType)) {
        c.reportFailure("Convert precisiontype failed!");
        return false;
    }
    if (!gl::isPrecisionShaderType(shaderType)) {
        char text[64];
        std::snprintf(text, sizeof text, "Unsupported shadertype: %u", shaderType);
        kit::reportAt(c.site, text);
        return false;
    }
    se::RootedHandle format(se::Object::createPlainObject());
    for (const char* name : {"rangeMin", "rangeMax", "precision"}) format->setProperty(name, se::Value(0));
    c.rval.setObject(format, true);
    return true;
}

bool flushCommands(Call& c) {
    if (c.args.size() != 3) {
        c.reportFailure("Invalid number of arguments");
        return false;
    }
    uint32_t count = 0;
    uint32_t extra = 0;
    renderer::WebGLMutableBytes commands;
    if (!seval_to_uint32(c.args[0], &count)) {
        c.reportFailure("arg0 isn't a number!");
        return false;
    }
    if (!seval_to_webgl_bytes(c.args[1], &commands)) {
        c.reportFailure("Convert arg1 as typed array failed!");
        return false;
    }
    if (!seval_to_uint32(c.args[2], &extra)) {
        c.reportFailure("arg2 isn't a number!");
        return false;
    }
    return c.finish(gl::flushCommands(count, {commands.data, commands.length}));
}

bool getSupportedExtensions(Call& c) {
    const auto& source = configurationSource();
    const WebGLConfigurationExtensions configuration = source ? source() : WebGLConfigurationExtensions{};
    return std_vector_string_to_seval(gl::getSupportedExtensions(configuration), &c.rval);
}

bool bufferData(Call& c) {
    const WebGLArgument& data = c.a[1];
    return c.finish(data.isNumber ? gl::bufferData(c.a[0].u, data.i, c.a[2].u)
                                  : gl::bufferData(c.a[0].u, data.view(), c.a[2].u));
}

bool checkFramebufferStatus(Call& c) {
    GLenum status = 0;
    if (!c.finish(gl::checkFramebufferStatus(c.a[0].u, status))) return false;
    c.rval.setUint32(status);
    return true;
}

bool getTexParameter(Call& c) {
    GLfloat parameter = 0;
    if (!c.finish(gl::getTexParameter(c.a[0].u, c.a[1].u, parameter))) return false;
    c.rval.setFloat(parameter);
    return true;
}

bool getFramebufferAttachmentParameter(Call& c) {
    WebGLValue answer;
    if (!c.finish(gl::getFramebufferAttachmentParameter(c.a[0].u, c.a[1].u, c.a[2].u, answer))) return false;
    return value(c, answer);
}

bool text(Call& c, const std::string& answer) {
    c.rval.setString(answer);
    return true;
}

#define BODY(name, ...) {#name, [](Call& c) { return __VA_ARGS__; }, false}
#define RAW(name, body) {#name, body, true}

const WebGLBodyEntry kBodies[] = {
    {"getSupportedExtensions", getSupportedExtensions, false},
    BODY(activeTexture, (gl::activeTexture(c.a[0].u), true)),
    BODY(attachShader, (gl::attachShader(c.a[0].object, c.a[1].object), true)),
    BODY(bindAttribLocation, (gl::bindAttribLocation(c.a[0].object, c.a[1].u, c.a[2].text), true)),
    BODY(bindBuffer, (gl::bindBuffer(c.a[0].u, c.a[1].object), true)),
    BODY(bindFramebuffer, c.finish(gl::bindFramebuffer(c.a[0].u, c.a[1].object))),
    BODY(bindRenderbuffer, (gl::bindRenderbuffer(c.a[0].u, c.a[1].object), true)),
    BODY(bindTexture, c.finish(gl::bindTexture(c.a[0].u, c.a[1].object))),
    BODY(blendColor, (gl::blendColor(c.a[0].f, c.a[1].f, c.a[2].f, c.a[3].f), true)),
    BODY(blendEquation, c.finish(gl::blendEquation(c.a[0].u))),
    BODY(blendEquationSeparate, c.finish(gl::blendEquationSeparate(c.a[0].u, c.a[1].u))),
    BODY(blendFunc, c.finish(gl::blendFunc(c.a[0].u, c.a[1].u))),
    BODY(blendFuncSeparate, c.finish(gl::blendFuncSeparate(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].u))),
    {"bufferData", bufferData, false},
    BODY(bufferSubData, (gl::bufferSubData(c.a[0].u, c.a[1].i, c.a[2].view()), true)),
    {"checkFramebufferStatus", checkFramebufferStatus, false},
    BODY(clear, (gl::clear(c.a[0].u), true)),
    BODY(clearColor, (gl::clearColor(c.a[0].f, c.a[1].f, c.a[2].f, c.a[3].f), true)),
    BODY(clearDepth, (gl::clearDepth(c.a[0].f), true)),
    BODY(clearStencil, (gl::clearStencil(c.a[0].i), true)),
    BODY(colorMask, (gl::colorMask(c.a[0].flag, c.a[1].flag, c.a[2].flag, c.a[3].flag), true)),
    BODY(compileShader, (gl::compileShader(c.a[0].object), true)),
    BODY(compressedTexImage2D, (gl::compressedTexImage2D(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i, c.a[4].i,
                                                          c.a[5].i, c.a[6].view()),
                                true)),
    BODY(compressedTexSubImage2D, c.finish(gl::compressedTexSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i,
                                                                       c.a[4].i, c.a[5].i, c.a[6].u, c.a[7].i,
                                                                       c.a[8].view()))),
    BODY(copyTexImage2D, c.finish(gl::copyTexImage2D(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i, c.a[4].i, c.a[5].i,
                                                     c.a[6].i, c.a[7].i))),
    BODY(copyTexSubImage2D, (gl::copyTexSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i,
                                                   c.a[6].i, c.a[7].i),
                             true)),
    {"createProgram", createObject<Type::Program>, false},
    {"createShader", createShader, false},
    BODY(cullFace, (gl::cullFace(c.a[0].u), true)),
    {"deleteBuffer", deleteObject<Type::Buffer>, false},
    {"deleteFramebuffer", deleteObject<Type::Framebuffer>, false},
    {"deleteProgram", deleteObject<Type::Program>, false},
    {"deleteRenderbuffer", deleteObject<Type::Renderbuffer>, false},
    {"deleteShader", deleteShader, false},
    {"deleteTexture", deleteObject<Type::Texture>, false},
    BODY(depthFunc, (gl::depthFunc(c.a[0].u), true)),
    BODY(depthMask, (gl::depthMask(c.a[0].flag), true)),
    BODY(depthRange, c.finish(gl::depthRange(c.a[0].f, c.a[1].f))),
    BODY(detachShader, (gl::detachShader(c.a[0].object, c.a[1].object), true)),
    BODY(disable, (gl::disable(c.a[0].u), true)),
    BODY(disableVertexAttribArray, (gl::disableVertexAttribArray(c.a[0].u), true)),
    BODY(drawArrays, c.finish(gl::drawArrays(c.a[0].u, c.a[1].i, c.a[2].i))),
    BODY(drawElements, c.finish(gl::drawElements(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i))),
    BODY(enable, c.finish(gl::enable(c.a[0].u))),
    BODY(enableVertexAttribArray, (gl::enableVertexAttribArray(c.a[0].u), true)),
    BODY(finish, (gl::finish(), true)),
    BODY(flush, (gl::flush(), true)),
    BODY(framebufferRenderbuffer,
         c.finish(gl::framebufferRenderbuffer(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].object))),
    BODY(framebufferTexture2D,
         c.finish(gl::framebufferTexture2D(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].object, c.a[4].i))),
    BODY(frontFace, (gl::frontFace(c.a[0].u), true)),
    {"createBuffer", createObject<Type::Buffer>, false},
    {"createFramebuffer", createObject<Type::Framebuffer>, false},
    {"createRenderbuffer", createObject<Type::Renderbuffer>, false},
    {"createTexture", createObject<Type::Texture>, false},
    BODY(generateMipmap, (gl::generateMipmap(c.a[0].u), true)),
    {"getActiveAttrib", getActiveInfo<true>, false},
    {"getActiveUniform", getActiveInfo<false>, false},
    {"getAttachedShaders", getAttachedShaders, false},
    BODY(getAttribLocation, (c.rval.setInt32(gl::getAttribLocation(c.a[0].object, c.a[1].text)), true)),
    BODY(getError, (c.rval.setUint32(gl::getError()), true)),
    BODY(getProgramInfoLog, text(c, gl::getProgramInfoLog(c.a[0].object))),
    BODY(getProgramParameter,
         !refuseNullArguments(c, 1) && value(c, gl::getProgramParameter(c.a[0].object, c.a[1].u))),
    BODY(getShaderInfoLog, text(c, gl::getShaderInfoLog(c.a[0].object))),
    BODY(getShaderSource, text(c, gl::getShaderSource(c.a[0].object))),
    BODY(getShaderParameter,
         !refuseNullArguments(c, 1) && value(c, gl::getShaderParameter(c.a[0].object, c.a[1].u))),
    {"getTexParameter", getTexParameter, false},
    {"getFramebufferAttachmentParameter", getFramebufferAttachmentParameter, false},
    BODY(getUniformLocation, value(c, gl::getUniformLocation(c.a[0].object, c.a[1].text))),
    {"getUniform", getUniform, false},
    BODY(hint, (gl::hint(c.a[0].u, c.a[1].u), true)),
    {"isBuffer", isObject<Type::Buffer>, false},
    BODY(isEnabled, (c.rval.setBoolean(gl::isEnabled(c.a[0].u)), true)),
    {"isFramebuffer", isObject<Type::Framebuffer>, false},
    {"isProgram", isObject<Type::Program>, false},
    {"isRenderbuffer", isObject<Type::Renderbuffer>, false},
    {"isShader", isObject<Type::Shader>, false},
    {"isTexture", isObject<Type::Texture>, false},
    BODY(lineWidth, (gl::lineWidth(c.a[0].f), true)),
    BODY(linkProgram, (gl::linkProgram(c.a[0].object), true)),
    BODY(pixelStorei, c.finish(gl::pixelStorei(c.a[0].u, c.a[1].i))),
    BODY(polygonOffset, (gl::polygonOffset(c.a[0].f, c.a[1].f), true)),
    BODY(readPixels, c.finish(gl::readPixels(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].u, c.a[5].u,
                                             c.a[6].bytes))),
    BODY(releaseShaderCompiler, (gl::releaseShaderCompiler(), true)),
    BODY(renderbufferStorage, (gl::renderbufferStorage(c.a[0].u, c.a[1].u, c.a[2].i, c.a[3].i), true)),
    BODY(sampleCoverage, (gl::sampleCoverage(c.a[0].f, c.a[1].flag), true)),
    BODY(scissor, (gl::scissor(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i), true)),
    BODY(shaderSource, (gl::shaderSource(c.a[0].object, c.a[1].text), true)),
    BODY(stencilFunc, (gl::stencilFunc(c.a[0].u, c.a[1].i, c.a[2].u), true)),
    BODY(stencilFuncSeparate, (gl::stencilFuncSeparate(c.a[0].u, c.a[1].u, c.a[2].i, c.a[3].u), true)),
    BODY(stencilMask, (gl::stencilMask(c.a[0].u), true)),
    BODY(stencilMaskSeparate, (gl::stencilMaskSeparate(c.a[0].u, c.a[1].u), true)),
    BODY(stencilOp, (gl::stencilOp(c.a[0].u, c.a[1].u, c.a[2].u), true)),
    BODY(stencilOpSeparate, (gl::stencilOpSeparate(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].u), true)),
    BODY(texImage2D, c.finish(gl::texImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].u,
                                             c.a[7].u, c.a[8].view(), c.a[9].u))),
    BODY(texParameterf, c.finish(gl::texParameterf(c.a[0].u, c.a[1].u, c.a[2].f))),
    BODY(texParameteri, c.finish(gl::texParameteri(c.a[0].u, c.a[1].u, c.a[2].i))),
    BODY(texSubImage2D, c.finish(gl::texSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i,
                                                   c.a[6].u, c.a[7].u, c.a[8].view(), c.a[9].u))),
    {"uniform1f", uniformFloats<1>, false},
    {"uniform1fv", uniformFloatVector<1>, false},
    {"uniform1i", uniformInts<1>, false},
    {"uniform1iv", uniformIntVector<1>, false},
    {"uniform2f", uniformFloats<2>, false},
    {"uniform2fv", uniformFloatVector<2>, false},
    {"uniform2i", uniformInts<2>, false},
    {"uniform2iv", uniformIntVector<2>, false},
    {"uniform3f", uniformFloats<3>, false},
    {"uniform3fv", uniformFloatVector<3>, false},
    {"uniform3i", uniformInts<3>, false},
    {"uniform3iv", uniformIntVector<3>, false},
    {"uniform4f", uniformFloats<4>, false},
    {"uniform4fv", uniformFloatVector<4>, false},
    {"uniform4i", uniformInts<4>, false},
    {"uniform4iv", uniformIntVector<4>, false},
    {"uniformMatrix2fv", uniformMatrix<2>, false},
    {"uniformMatrix3fv", uniformMatrix<3>, false},
    {"uniformMatrix4fv", uniformMatrix<4>, false},
    BODY(useProgram, (gl::useProgram(c.a[0].object), true)),
    BODY(validateProgram, (gl::validateProgram(c.a[0].object), true)),
    {"vertexAttrib1f", vertexAttribFloats<1>, false},
    {"vertexAttrib1fv", vertexAttribVector<1>, false},
    {"vertexAttrib2f", vertexAttribFloats<2>, false},
    {"vertexAttrib2fv", vertexAttribVector<2>, false},
    {"vertexAttrib3f", vertexAttribFloats<3>, false},
    {"vertexAttrib3fv", vertexAttribVector<3>, false},
    {"vertexAttrib4f", vertexAttribFloats<4>, false},
    {"vertexAttrib4fv", vertexAttribVector<4>, false},
    BODY(vertexAttribPointer, c.finish(gl::vertexAttribPointer(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].flag, c.a[4].i,
                                                               c.a[5].i))),
    BODY(getVertexAttrib, value(c, gl::getVertexAttrib(c.a[0].u, c.a[1].u))),
    BODY(getVertexAttribOffset, value(c, gl::getVertexAttribOffset(c.a[0].u, c.a[1].u))),
    BODY(viewport, (gl::viewport(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i), true)),
    RAW(getParameter, getParameter),
    RAW(getShaderPrecisionFormat, getShaderPrecisionFormat),
    BODY(getBufferParameter, value(c, gl::getBufferParameter(c.a[0].u, static_cast<GLenum>(c.a[1].i)))),
    BODY(getRenderbufferParameter, value(c, gl::getRenderbufferParameter(c.a[0].u, static_cast<GLenum>(c.a[1].i)))),
    RAW(_flushCommands, flushCommands),
};

#undef BODY
#undef RAW

} // namespace

const WebGLBodyEntry* findWebGLBody(const char* scriptName) {
    for (const WebGLBodyEntry& entry : kBodies) {
        if (std::strcmp(entry.scriptName, scriptName) == 0) return &entry;
    }
    return nullptr;
}

} // namespace kestrel::webglbindings
