/*
 * Maps each script-visible GL function to its argument kinds and a body in one constant table, and
 * installs that table on the script context object. A body finds its arguments converted in c.a,
 * or still unconverted in c.args for a raw row; it calls the gl layer, puts any result in c.rval
 * and returns false when the call failed. Shader script values are also remembered by GL name from
 * creation until deletion or engine cleanup, so that getAttachedShaders can turn names back into
 * script objects. The extension configuration comes from a replaceable source function shared by
 * the whole process.
 */
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "render/webgl/WebGLCommandBatch.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLQueries.h"
#include "render/webgl/WebGLShaderCalls.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Members.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/manual/WebGLBindingsClasses.h"
#include "scripting/manual/WebGLBindingsInvocation.h"
#include "scripting/manual/WebGLBindingsValues.h"

namespace gl = kestrel::renderer::webgl;
using kestrel::renderer::WebGLConfigurationExtensions;
using kestrel::renderer::WebGLObject;
using kestrel::renderer::WebGLValue;

namespace {

// A function-local static is built on first use, so the source can be set even from another file's
// static initialiser. The reference lets the setter assign the very object that
// getSupportedExtensions reads.
std::function<WebGLConfigurationExtensions()>& configurationSource() {
    static std::function<WebGLConfigurationExtensions()> source;
    return source;
}

} // namespace

// Replaces any earlier source. Passing an empty function brings back the default configuration.
// The source is called again at each getSupportedExtensions, so whatever it captures must outlive
// the last such call, and no lock keeps a change apart from a read on another thread.
void setWebGLConfigurationSource(std::function<WebGLConfigurationExtensions()> source) {
    configurationSource() = std::move(source);
}

namespace kestrel::webglbindings {
namespace {

using Call = WebGLInvocation;
using Type = WebGLObject::Type;

// Returns true whatever the answer holds, so a query that can be refused must go through finish
// before it comes here, as getFramebufferAttachmentParameter does.
bool value(Call& c, const WebGLValue& answer) {
    webglValueToScript(answer, &c.rval);
    return true;
}

// A null wrapper means nothing was created: the location header is logged alone, c.rval stays
// untouched and the body fails.
bool created(Call& c, WebGLObject* wrapper) {
    if (!wrapper) {
        c.reportLocation();
        return false;
    }
    return wrapperToScript(wrapper, &c.rval);
}

// The type is a template argument so that each instance has the plain WebGLBody signature and its
// address can stand in a table row.
template <Type T>
bool createObject(Call& c) {
    return created(c, gl::createObject(T));
}

bool createShader(Call& c) {
    if (!created(c, gl::createShader(c.a[0].u))) return false;
    // Has to follow created, because the id is read back from the wrapper now held in c.rval.
    // Without this entry getAttachedShaders would find the shader's name but no script object for
    // it.
    rememberShaderObject(wrapperOf(c.rval.toObject())->id, c.rval);
    return true;
}

// Kind o lets null through, so deleteBuffer(null) hands a null pointer to the gl layer, and that
// layer's answer decides whether the call succeeded.
template <Type T>
bool deleteObject(Call& c) {
    return c.finish(gl::deleteObject(T, c.a[0].object));
}

bool deleteShader(Call& c) {
    WebGLObject* shader = c.a[0].object;
    // The name is taken before the deletion, so that the key for forgetShaderObject does not
    // depend on what the wrapper holds afterwards. A null shader gives 0, a name GL never gives to
    // a shader.
    const GLuint name = shader ? shader->id : 0;
    // A refused deletion leaves early with the shader still remembered; forgetting it first would
    // drop a live shader from later getAttachedShaders results.
    if (!c.finish(gl::deleteObject(Type::Shader, shader))) return false;
    forgetShaderObject(name);
    return true;
}

// A negative verdict is an ordinary answer, not a failure: the body succeeds either way and
// nothing is logged.
template <Type T>
bool isObject(Call& c) {
    c.rval.setBoolean(gl::isObject(T, c.a[0].object));
    return true;
}

// getShaderParameter, getProgramParameter and getUniform take no null object.
bool refuseNullArguments(Call& c, size_t count) {
    // True means refused, the opposite of a body's result, which is why the rows write
    // !refuseNullArguments(c, 1) && value(...). After a refusal c.rval keeps this null; otherwise
    // the caller's answer replaces it.
    c.rval.setNull();
    for (size_t index = 0; index < count; ++index) {
        // Kind o has already accepted null by the time the two parameter rows get here, so the
        // script values are looked at again. This needs c.args filled, which holds for "ou" rows
        // without a fast entry; a function converted in place has an empty list. The count must
        // not exceed the number of arguments already checked.
        if (c.args[index].isNullOrUndefined()) {
            c.reportFailure("Error processing arguments");
            return true;
        }
    }
    return false;
}

template <bool Attribute>
bool getActiveInfo(Call& c) {
    // Set before the call so that null is the result on each early return below.
    c.rval.setNull();
    std::optional<gl::WebGLActiveInfo> info;
    const auto call = Attribute ? gl::getActiveAttrib(c.a[0].object, c.a[1].i, info)
                                : gl::getActiveUniform(c.a[0].object, c.a[1].i, info);
    if (!c.finish(call)) return false;
    // The call was accepted but gave no info. Script gets null, and this counts as success with
    // nothing logged.
    if (!info) return true;
    se::RootedHandle object(createActiveInfoObject());
    if (!object) return false;
    object->setProperty("size", se::Value(info->size));
    // GL type enums fit a signed 32-bit number: GL_FLOAT_VEC2, 0x8B50, arrives as 35664, so script
    // can compare it with the constant directly.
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
        // A name can lack a remembered object, for instance when script deleted the shader while
        // it was still attached to the program. The slot advances only on a hit: for names 4, 7
        // and 9 with 7 forgotten, the objects of 4 and 9 go to indices 0 and 1.
        if (const se::Value* object = findShaderObject(shader)) array->setArrayElement(slot++, *object);
    }
    c.rval.setObject(array, true);
    return true;
}

// Its arguments come raw: the result is null from the start, also when the
// count or a conversion fails.
bool getUniform(Call& c) {
    c.rval.setNull();
    // The shared count check is skipped for a raw row, so this one has to come before anything
    // that indexes c.args.
    if (c.args.size() != 2) {
        c.reportFailure("Invalid number of arguments");
        return false;
    }
    // Has to come before the conversion, which would accept null for kind o and let a null program
    // through to the query.
    if (refuseNullArguments(c, 2)) return false;
    // The kinds are spelled here a second time because the table's "ou" is not applied to a raw
    // row; the two have to stay alike.
    if (convertWebGLArguments("ou", 2, c.args, c.a) != ArgumentsResult::Converted) {
        c.reportFailure("Error processing arguments");
        return false;
    }
    // The location is converted as unsigned and cast back. A script value of -1 becomes 4294967295
    // and then -1 again, so the gl layer sees the number script passed.
    const gl::WebGLUniformValue uniform = gl::getUniform(c.a[0].object, static_cast<GLint>(c.a[1].u));
    if (!uniform.supported) {
        char text[64];
        // The fixed text takes 45 characters and a 32-bit number at most 11, so with the
        // terminator 57 of the 64 bytes are used.
        std::snprintf(text, sizeof text, "glGetUniformfv: Uniform Type (%d) not supported", uniform.type);
        c.call.reportAt(text);
        return false;
    }
    return value(c, uniform.value);
}

// The bodies of the fast rows, over their arguments' GL types.
void uniform1f(GLint location, GLfloat x) { gl::uniformf(1, location, x); }
// The parameter types of these functions are the conversion rule: a fast row spells its kinds from
// them, so uniform2f becomes "iff" and takes exactly 3 arguments. Changing a type or adding a
// parameter changes what script may pass. The leading number handed to the gl layer is the
// component count.
void uniform2f(GLint location, GLfloat x, GLfloat y) { gl::uniformf(2, location, x, y); }
void uniform3f(GLint location, GLfloat x, GLfloat y, GLfloat z) { gl::uniformf(3, location, x, y, z); }
void uniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w) { gl::uniformf(4, location, x, y, z, w); }
void uniform1i(GLint location, GLint x) { gl::uniformi(1, location, x); }
void uniform2i(GLint location, GLint x, GLint y) { gl::uniformi(2, location, x, y); }
void uniform3i(GLint location, GLint x, GLint y, GLint z) { gl::uniformi(3, location, x, y, z); }
void uniform4i(GLint location, GLint x, GLint y, GLint z, GLint w) { gl::uniformi(4, location, x, y, z, w); }

// Spelled "iF" by its parameters. On the fast path the values are a copy in the caller's stack
// frame, so the gl layer has to be done with them, or have its own copy, when this returns. A
// Float32Array of more than 64 floats comes by the general path instead.
template <GLint N>
void uniformFloatVector(GLint location, renderer::WebGLFloats values) {
    gl::uniformfv(N, location, values);
}

template <GLint N>
bool uniformIntVector(Call& c) {
    gl::uniformiv(N, c.a[0].i, c.a[1].ints());
    return true;
}

// Returns the outcome, unlike the vector setters, since a matrix call can be refused. The general
// path passes a refusal to finish; the fast path falls back and makes the call a second time, so a
// refusal must leave the uniform unchanged.
template <GLint N>
renderer::WebGLCall uniformMatrix(GLint location, GLboolean transpose, renderer::WebGLFloats values) {
    return gl::uniformMatrixfv(N, location, transpose, values);
}

template <GLint N>
bool vertexAttribFloats(Call& c) {
    // The tests on N keep the call from reading records that the kinds did not fill. For
    // vertexAttrib2f, "uff" fills slots 0 to 2, so slots 1 and 2 are passed and the last two
    // components go down as 0.
    gl::vertexAttribf(N, c.a[0].u, c.a[1].f, N > 1 ? c.a[2].f : 0, N > 2 ? c.a[3].f : 0, N > 3 ? c.a[4].f : 0);
    return true;
}

// The list form can be refused by the gl layer, unlike the separate floats above, so its outcome
// goes through finish.
template <GLint N>
bool vertexAttribVector(Call& c) {
    return c.finish(gl::vertexAttribfv(N, c.a[0].u, c.a[1].floats()));
}

bool getParameter(Call& c) {
    // Only an empty list fails, and extra arguments are ignored. That is why the message can give
    // the received count as a literal 0.
    if (c.args.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "Wrong argument count passed to gl.getParameter, expected: %d, get: %d", 1,
                      0);
        c.call.reportAt(text);
        return false;
    }
    // A pname that is not a number is no conversion failure: getParameter("x") and
    // getParameter(undefined) both ask the gl layer for enum 0, and its answer is what script
    // gets.
    const se::Value& pname = c.args[0];
    return value(c, gl::getParameter(static_cast<GLenum>(pname.isNumber() ? pname.toInt32() : 0)));
}

bool getShaderPrecisionFormat(Call& c) {
    // Two arguments are the minimum here, not the exact count; a third would be ignored.
    if (c.args.size() < 2) {
        c.call.reportArgumentCount(2);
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
    // Tested only after both conversions, so a call with an unknown shader type and an
    // unconvertible precision type reports the precision type.
    if (!gl::isPrecisionShaderType(shaderType)) {
        char text[64];
        std::snprintf(text, sizeof text, "Unsupported shadertype: %u", shaderType);
        c.call.reportAt(text);
        return false;
    }
    se::RootedHandle format(se::Object::createPlainObject());
    for (const char* name : {"rangeMin", "rangeMax", "precision"}) format->setProperty(name, se::Value(0));
    c.rval.setObject(format, true);
    return true;
}

bool flushCommands(Call& c) {
    // The row is raw so that each argument can fail with a line of its own. All three are
    // converted before the batch is handed over, which means that a bad argument stops the call
    // with none of its commands run.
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
    // The count comes from script while the length comes from the array itself. The two can
    // disagree, so the gl layer is given both.
    return c.finish(gl::flushCommands(count, {commands.data, commands.length}));
}

bool getSupportedExtensions(Call& c) {
    const auto& source = configurationSource();
    // The source has to be tested first, because calling an empty std::function throws
    // std::bad_function_call. Until one is set, the list is built from a default-constructed
    // configuration.
    const WebGLConfigurationExtensions configuration = source ? source() : WebGLConfigurationExtensions{};
    return std_vector_string_to_seval(gl::getSupportedExtensions(configuration), &c.rval);
}

bool bufferData(Call& c) {
    const WebGLArgument& data = c.a[1];
    // One script function covers two GL forms, told apart by the second argument.
    // bufferData(target, 1024, usage) arrives as a number and asks for a store of 1024 bytes,
    // while an array passes its bytes and so its size too.
    return c.finish(data.isNumber ? gl::bufferData(c.a[0].u, data.i, c.a[2].u)
                                  : gl::bufferData(c.a[0].u, data.view(), c.a[2].u));
}

// A refused target gives 0 as well as INVALID_ENUM.
bool checkFramebufferStatus(Call& c) {
    GLenum status = 0;
    // The outcome is kept instead of returned at once, as other bodies do, because c.rval has to
    // be set on the refused path as well.
    const bool done = c.finish(gl::checkFramebufferStatus(c.a[0].u, status));
    c.rval.setUint32(status);
    return done;
}

bool getTexParameter(Call& c) {
    GLfloat parameter = 0;
    if (!c.finish(gl::getTexParameter(c.a[0].u, c.a[1].u, parameter))) return false;
    // Enum answers go out as floats too. GL_REPEAT, 10497, is well under 2 to the power 24 and so
    // is exact in a float, and script still finds it equal to the constant.
    c.rval.setFloat(parameter);
    return true;
}

bool getFramebufferAttachmentParameter(Call& c) {
    WebGLValue answer;
    // The answer is meaningful only for an accepted call, so a refusal returns before the
    // conversion and leaves c.rval untouched.
    if (!c.finish(gl::getFramebufferAttachmentParameter(c.a[0].u, c.a[1].u, c.a[2].u, answer))) return false;
    return value(c, answer);
}

// Lets the log and source rows stay single expressions. An empty text is a successful answer, for
// example the log of a shader that compiled without messages.
bool text(Call& c, const std::string& answer) {
    c.rval.setString(answer);
    return true;
}

// A row of the table: the script name, the native name, the argument kinds and
// the body, at the site of its line.
constexpr WebGLFunction row(const char* scriptName, const char* nativeName, const char* kinds, bool atLeast,
                            bool raw, bool namedFailures, WebGLBody body, kit::Site site = kit::here()) {
    // The site is a default argument of row, so it is taken where the row is written and not here.
    // Failure messages print that line, so inserting a row shifts the number reported for the rows
    // below it.
    return WebGLFunction(kit::Named(scriptName, nativeName, site), kinds, atLeast, raw, namedFailures, body);
}
// A row whose body optimised code may also call straight.
constexpr WebGLFunction fastRow(const char* scriptName, const char* nativeName, const char* kinds, WebGLBody body,
                                WebGLFastBody fast, kit::Site site = kit::here()) {
    // Raw and atLeast are fixed to false because the constructor gives no fast entry to a row with
    // either: optimised code calls with exactly as many arguments as there are kinds.
    return WebGLFunction(kit::Named(scriptName, nativeName, site), kinds, false, false, false, body, fast);
}

// The body is a single expression that must yield a bool. A GL call with nothing to report is
// written (call, true), where the comma operator runs the call and then yields true; a call that
// can be refused is wrapped in c.finish instead. The lambda captures nothing, which lets it
// convert to the WebGLBody pointer.
#define BODY(name, native, kinds, ...) \
    row(#name, native, kinds, false, false, false, [](Call& c) { return __VA_ARGS__; })
// The name is only turned into a string, so a row can be called finish or clear without any C++
// function of that name.
#define ROW(name, native, kinds, body) row(#name, native, kinds, false, false, false, body)
// Only count and conversion failures gain the native name. A call refused later by the gl layer
// still logs just the location header.
#define NAMED_ROW(name, native, kinds, body) row(#name, native, kinds, false, false, true, body)
// For a raw row the kinds and atLeast merely describe the call, and the body enforces both. A
// change to either here needs the same change in the body.
#define RAW(name, native, kinds, atLeast, body) row(#name, native, kinds, atLeast, true, false, body)
// A body that never reports nor sets a result: optimised code may call it
// straight. Its kinds are those of the function's parameters.
#define FAST_ROW(name, native, function)                                                                      \
    fastRow(#name, native, WebGLScalarBody<function>::kinds, &WebGLScalarBody<function>::general, \
            &WebGLScalarBody<function>::fast)

// The same for a function of one enum whose undefined or null records
// GL_INVALID_ENUM before any conversion (kind c).
#define FAST_ENUM_ROW(name, native, function) \
    fastRow(#name, native, "c", &WebGLScalarBody<function>::general, &WebGLScalarBody<function>::fast)

// Every function of the context, in the order it is defined on "__gl".
constexpr kit::MemberList<void, std::array<WebGLFunction, kWebGLFunctionCount>> webglFunctions{"", {{
    ROW(getSupportedExtensions, "JSB_glGetSupportedExtensions", "", getSupportedExtensions),
    FAST_ROW(activeTexture, "JSB_glActiveTexture", &gl::activeTexture),
    BODY(attachShader, "JSB_glAttachShader", "oo", (gl::attachShader(c.a[0].object, c.a[1].object), true)),
    BODY(bindAttribLocation, "JSB_glBindAttribLocation", "ous", (gl::bindAttribLocation(c.a[0].object, c.a[1].u, c.a[2].text), true)),
    FAST_ROW(bindBuffer, "JSB_glBindBuffer", &gl::bindBuffer),
    BODY(bindFramebuffer, "JSB_glBindFramebuffer", "uo", c.finish(gl::bindFramebuffer(c.a[0].u, c.a[1].object))),
    BODY(bindRenderbuffer, "JSB_glBindRenderbuffer", "uo", (gl::bindRenderbuffer(c.a[0].u, c.a[1].object), true)),
    FAST_ROW(bindTexture, "JSB_glBindTexture", &gl::bindTexture),
    BODY(blendColor, "JSB_glBlendColor", "ffff", (gl::blendColor(c.a[0].f, c.a[1].f, c.a[2].f, c.a[3].f), true)),
    BODY(blendEquation, "JSB_glBlendEquation", "u", c.finish(gl::blendEquation(c.a[0].u))),
    BODY(blendEquationSeparate, "JSB_glBlendEquationSeparate", "uu", c.finish(gl::blendEquationSeparate(c.a[0].u, c.a[1].u))),
    FAST_ROW(blendFunc, "JSB_glBlendFunc", &gl::blendFunc),
    BODY(blendFuncSeparate, "JSB_glBlendFuncSeparate", "uuuu", c.finish(gl::blendFuncSeparate(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].u))),
    ROW(bufferData, "JSB_glBufferData", "udu", bufferData),
    BODY(bufferSubData, "JSB_glBufferSubData", "uiv", (gl::bufferSubData(c.a[0].u, c.a[1].i, c.a[2].view()), true)),
    ROW(checkFramebufferStatus, "JSB_glCheckFramebufferStatus", "u", checkFramebufferStatus),
    BODY(clear, "JSB_glClear", "u", (gl::clear(c.a[0].u), true)),
    BODY(clearColor, "JSB_glClearColor", "ffff", (gl::clearColor(c.a[0].f, c.a[1].f, c.a[2].f, c.a[3].f), true)),
    BODY(clearDepth, "JSB_glClearDepthf", "f", (gl::clearDepth(c.a[0].f), true)),
    BODY(clearStencil, "JSB_glClearStencil", "i", (gl::clearStencil(c.a[0].i), true)),
    BODY(colorMask, "JSB_glColorMask", "bbbb", (gl::colorMask(c.a[0].flag, c.a[1].flag, c.a[2].flag, c.a[3].flag), true)),
    BODY(compileShader, "JSB_glCompileShader", "o", (gl::compileShader(c.a[0].object), true)),
    BODY(compressedTexImage2D, "JSB_glCompressedTexImage2D", "uiuiiiv", (gl::compressedTexImage2D(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].view()), true)),
    BODY(compressedTexSubImage2D, "JSB_glCompressedTexSubImage2D", "uiiiiiuiv", c.finish(gl::compressedTexSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].u, c.a[7].i, c.a[8].view()))),
    BODY(copyTexImage2D, "JSB_glCopyTexImage2D", "uiuiiiii", c.finish(gl::copyTexImage2D(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].i, c.a[7].i))),
    BODY(copyTexSubImage2D, "JSB_glCopyTexSubImage2D", "uiiiiiii", (gl::copyTexSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].i, c.a[7].i), true)),
    ROW(createProgram, "JSB_glCreateProgram", "", createObject<Type::Program>),
    ROW(createShader, "JSB_glCreateShader", "u", createShader),
    BODY(cullFace, "JSB_glCullFace", "u", (gl::cullFace(c.a[0].u), true)),
    ROW(deleteBuffer, "JSB_glDeleteBuffer", "o", deleteObject<Type::Buffer>),
    ROW(deleteFramebuffer, "JSB_glDeleteFramebuffer", "o", deleteObject<Type::Framebuffer>),
    ROW(deleteProgram, "JSB_glDeleteProgram", "o", deleteObject<Type::Program>),
    ROW(deleteRenderbuffer, "JSB_glDeleteRenderbuffer", "o", deleteObject<Type::Renderbuffer>),
    ROW(deleteShader, "JSB_glDeleteShader", "o", deleteShader),
    ROW(deleteTexture, "JSB_glDeleteTextures", "o", deleteObject<Type::Texture>),
    BODY(depthFunc, "JSB_glDepthFunc", "u", (gl::depthFunc(c.a[0].u), true)),
    FAST_ROW(depthMask, "JSB_glDepthMask", &gl::depthMask),
    BODY(depthRange, "JSB_glDepthRangef", "ff", c.finish(gl::depthRange(c.a[0].f, c.a[1].f))),
    BODY(detachShader, "JSB_glDetachShader", "oo", (gl::detachShader(c.a[0].object, c.a[1].object), true)),
    FAST_ROW(disable, "JSB_glDisable", &gl::disable),
    FAST_ROW(disableVertexAttribArray, "JSB_glDisableVertexAttribArray", &gl::disableVertexAttribArray),
    BODY(drawArrays, "JSB_glDrawArrays", "uii", c.finish(gl::drawArrays(c.a[0].u, c.a[1].i, c.a[2].i))),
    BODY(drawElements, "JSB_glDrawElements", "uiue", c.finish(gl::drawElements(c.a[0].u, c.a[1].i, c.a[2].u, c.a[3].i))),
    FAST_ENUM_ROW(enable, "JSB_glEnable", &gl::enable),
    FAST_ROW(enableVertexAttribArray, "JSB_glEnableVertexAttribArray", &gl::enableVertexAttribArray),
    BODY(finish, "JSB_glFinish", "", (gl::finish(), true)),
    BODY(flush, "JSB_glFlush", "", (gl::flush(), true)),
    BODY(framebufferRenderbuffer, "JSB_glFramebufferRenderbuffer", "uuuo", c.finish(gl::framebufferRenderbuffer(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].object))),
    BODY(framebufferTexture2D, "JSB_glFramebufferTexture2D", "uuuoi", c.finish(gl::framebufferTexture2D(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].object, c.a[4].i))),
    BODY(frontFace, "JSB_glFrontFace", "u", (gl::frontFace(c.a[0].u), true)),
    ROW(createBuffer, "JSB_glCreateBuffer", "", createObject<Type::Buffer>),
    ROW(createFramebuffer, "JSB_glCreateFramebuffer", "", createObject<Type::Framebuffer>),
    ROW(createRenderbuffer, "JSB_glCreateRenderbuffer", "", createObject<Type::Renderbuffer>),
    ROW(createTexture, "JSB_glCreateTexture", "", createObject<Type::Texture>),
    BODY(generateMipmap, "JSB_glGenerateMipmap", "u", (gl::generateMipmap(c.a[0].u), true)),
    ROW(getActiveAttrib, "JSB_glGetActiveAttrib", "oi", getActiveInfo<true>),
    ROW(getActiveUniform, "JSB_glGetActiveUniform", "oi", getActiveInfo<false>),
    ROW(getAttachedShaders, "JSB_glGetAttachedShaders", "o", getAttachedShaders),
    BODY(getAttribLocation, "JSB_glGetAttribLocation", "os", (c.rval.setInt32(gl::getAttribLocation(c.a[0].object, c.a[1].text)), true)),
    BODY(getError, "JSB_glGetError", "", (c.rval.setUint32(gl::getError()), true)),
    BODY(getProgramInfoLog, "JSB_glGetProgramInfoLog", "o", text(c, gl::getProgramInfoLog(c.a[0].object))),
    BODY(getProgramParameter, "JSB_glGetProgramParameter", "ou", !refuseNullArguments(c, 1) && value(c, gl::getProgramParameter(c.a[0].object, c.a[1].u))),
    BODY(getShaderInfoLog, "JSB_glGetShaderInfoLog", "o", text(c, gl::getShaderInfoLog(c.a[0].object))),
    BODY(getShaderSource, "JSB_glGetShaderSource", "o", text(c, gl::getShaderSource(c.a[0].object))),
    BODY(getShaderParameter, "JSB_glGetShaderParameter", "ou", !refuseNullArguments(c, 1) && value(c, gl::getShaderParameter(c.a[0].object, c.a[1].u))),
    NAMED_ROW(getTexParameter, "JSB_glGetTexParameterfv", "uu", getTexParameter),
    ROW(getFramebufferAttachmentParameter, "JSB_glGetFramebufferAttachmentParameter", "uuu", getFramebufferAttachmentParameter),
    BODY(getUniformLocation, "JSB_glGetUniformLocation", "os", value(c, gl::getUniformLocation(c.a[0].object, c.a[1].text))),
    RAW(getUniform, "JSB_glGetUniformfv", "ou", false, getUniform),
    BODY(hint, "JSB_glHint", "uu", (gl::hint(c.a[0].u, c.a[1].u), true)),
    ROW(isBuffer, "JSB_glIsBuffer", "o", isObject<Type::Buffer>),
    BODY(isEnabled, "JSB_glIsEnabled", "u", (c.rval.setBoolean(gl::isEnabled(c.a[0].u)), true)),
    ROW(isFramebuffer, "JSB_glIsFramebuffer", "o", isObject<Type::Framebuffer>),
    ROW(isProgram, "JSB_glIsProgram", "o", isObject<Type::Program>),
    ROW(isRenderbuffer, "JSB_glIsRenderbuffer", "o", isObject<Type::Renderbuffer>),
    ROW(isShader, "JSB_glIsShader", "o", isObject<Type::Shader>),
    ROW(isTexture, "JSB_glIsTexture", "o", isObject<Type::Texture>),
    BODY(lineWidth, "JSB_glLineWidth", "f", (gl::lineWidth(c.a[0].f), true)),
    BODY(linkProgram, "JSB_glLinkProgram", "o", (gl::linkProgram(c.a[0].object), true)),
    BODY(pixelStorei, "JSB_glPixelStorei", "ci", c.finish(gl::pixelStorei(c.a[0].u, c.a[1].i))),
    BODY(polygonOffset, "JSB_glPolygonOffset", "ff", (gl::polygonOffset(c.a[0].f, c.a[1].f), true)),
    BODY(readPixels, "JSB_glReadPixels", "iiiiuuw", c.finish(gl::readPixels(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].u, c.a[5].u, c.a[6].bytes))),
    BODY(releaseShaderCompiler, "JSB_glReleaseShaderCompiler", "", (gl::releaseShaderCompiler(), true)),
    BODY(renderbufferStorage, "JSB_glRenderbufferStorage", "uuii", (gl::renderbufferStorage(c.a[0].u, c.a[1].u, c.a[2].i, c.a[3].i), true)),
    BODY(sampleCoverage, "JSB_glSampleCoverage", "fb", (gl::sampleCoverage(c.a[0].f, c.a[1].flag), true)),
    BODY(scissor, "JSB_glScissor", "iiii", (gl::scissor(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i), true)),
    BODY(shaderSource, "JSB_glShaderSource", "os", (gl::shaderSource(c.a[0].object, c.a[1].text), true)),
    BODY(stencilFunc, "JSB_glStencilFunc", "uiu", (gl::stencilFunc(c.a[0].u, c.a[1].i, c.a[2].u), true)),
    BODY(stencilFuncSeparate, "JSB_glStencilFuncSeparate", "uuiu", (gl::stencilFuncSeparate(c.a[0].u, c.a[1].u, c.a[2].i, c.a[3].u), true)),
    BODY(stencilMask, "JSB_glStencilMask", "u", (gl::stencilMask(c.a[0].u), true)),
    BODY(stencilMaskSeparate, "JSB_glStencilMaskSeparate", "uu", (gl::stencilMaskSeparate(c.a[0].u, c.a[1].u), true)),
    BODY(stencilOp, "JSB_glStencilOp", "uuu", (gl::stencilOp(c.a[0].u, c.a[1].u, c.a[2].u), true)),
    BODY(stencilOpSeparate, "JSB_glStencilOpSeparate", "uuuu", (gl::stencilOpSeparate(c.a[0].u, c.a[1].u, c.a[2].u, c.a[3].u), true)),
    BODY(texImage2D, "JSB_glTexImage2D", "uiiiiiuuvu", c.finish(gl::texImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].u, c.a[7].u, c.a[8].view(), c.a[9].u))),
    BODY(texParameterf, "JSB_glTexParameterf", "uuf", c.finish(gl::texParameterf(c.a[0].u, c.a[1].u, c.a[2].f))),
    BODY(texParameteri, "JSB_glTexParameteri", "uui", c.finish(gl::texParameteri(c.a[0].u, c.a[1].u, c.a[2].i))),
    BODY(texSubImage2D, "JSB_glTexSubImage2D", "uiiiiiuuvu", c.finish(gl::texSubImage2D(c.a[0].u, c.a[1].i, c.a[2].i, c.a[3].i, c.a[4].i, c.a[5].i, c.a[6].u, c.a[7].u, c.a[8].view(), c.a[9].u))),
    FAST_ROW(uniform1f, "JSB_glUniform1f", &uniform1f),
    FAST_ROW(uniform1fv, "JSB_glUniform1fv", &uniformFloatVector<1>),
    FAST_ROW(uniform1i, "JSB_glUniform1i", &uniform1i),
    ROW(uniform1iv, "JSB_glUniform1iv", "iI", uniformIntVector<1>),
    FAST_ROW(uniform2f, "JSB_glUniform2f", &uniform2f),
    FAST_ROW(uniform2fv, "JSB_glUniform2fv", &uniformFloatVector<2>),
    FAST_ROW(uniform2i, "JSB_glUniform2i", &uniform2i),
    ROW(uniform2iv, "JSB_glUniform2iv", "iI", uniformIntVector<2>),
    FAST_ROW(uniform3f, "JSB_glUniform3f", &uniform3f),
    FAST_ROW(uniform3fv, "JSB_glUniform3fv", &uniformFloatVector<3>),
    FAST_ROW(uniform3i, "JSB_glUniform3i", &uniform3i),
    ROW(uniform3iv, "JSB_glUniform3iv", "iI", uniformIntVector<3>),
    FAST_ROW(uniform4f, "JSB_glUniform4f", &uniform4f),
    FAST_ROW(uniform4fv, "JSB_glUniform4fv", &uniformFloatVector<4>),
    FAST_ROW(uniform4i, "JSB_glUniform4i", &uniform4i),
    ROW(uniform4iv, "JSB_glUniform4iv", "iI", uniformIntVector<4>),
    FAST_ROW(uniformMatrix2fv, "JSB_glUniformMatrix2fv", &uniformMatrix<2>),
    FAST_ROW(uniformMatrix3fv, "JSB_glUniformMatrix3fv", &uniformMatrix<3>),
    FAST_ROW(uniformMatrix4fv, "JSB_glUniformMatrix4fv", &uniformMatrix<4>),
    FAST_ROW(useProgram, "JSB_glUseProgram", &gl::useProgram),
    BODY(validateProgram, "JSB_glValidateProgram", "o", (gl::validateProgram(c.a[0].object), true)),
    ROW(vertexAttrib1f, "JSB_glVertexAttrib1f", "uf", vertexAttribFloats<1>),
    ROW(vertexAttrib1fv, "JSB_glVertexAttrib1fv", "uF", vertexAttribVector<1>),
    ROW(vertexAttrib2f, "JSB_glVertexAttrib2f", "uff", vertexAttribFloats<2>),
    ROW(vertexAttrib2fv, "JSB_glVertexAttrib2fv", "uF", vertexAttribVector<2>),
    ROW(vertexAttrib3f, "JSB_glVertexAttrib3f", "ufff", vertexAttribFloats<3>),
    ROW(vertexAttrib3fv, "JSB_glVertexAttrib3fv", "uF", vertexAttribVector<3>),
    ROW(vertexAttrib4f, "JSB_glVertexAttrib4f", "uffff", vertexAttribFloats<4>),
    ROW(vertexAttrib4fv, "JSB_glVertexAttrib4fv", "uF", vertexAttribVector<4>),
    FAST_ROW(vertexAttribPointer, "JSB_glVertexAttribPointer", &gl::vertexAttribPointer),
    BODY(getVertexAttrib, "JSB_glGetVertexAttrib", "uu", value(c, gl::getVertexAttrib(c.a[0].u, c.a[1].u))),
    BODY(getVertexAttribOffset, "JSB_glGetVertexAttribOffset", "uu", value(c, gl::getVertexAttribOffset(c.a[0].u, c.a[1].u))),
    BODY(viewport, "JSB_glViewport", "iiii", (gl::viewport(c.a[0].i, c.a[1].i, c.a[2].i, c.a[3].i), true)),
    RAW(getParameter, "JSB_glGetParameter", "n", true, getParameter),
    RAW(getShaderPrecisionFormat, "JSB_glGetShaderPrecisionFormat", "uu", true, getShaderPrecisionFormat),
    BODY(getBufferParameter, "JSB_glGetBufferParameter", "ui", value(c, gl::getBufferParameter(c.a[0].u, static_cast<GLenum>(c.a[1].i)))),
    BODY(getRenderbufferParameter, "JSB_glGetRenderbufferParameter", "ui", value(c, gl::getRenderbufferParameter(c.a[0].u, static_cast<GLenum>(c.a[1].i)))),
    RAW(_flushCommands, "JSB_glFlushCommand", "uvu", false, flushCommands),
}}};

#undef BODY
#undef ROW
#undef NAMED_ROW
#undef RAW
#undef FAST_ROW
#undef FAST_ENUM_ROW

// V8 keeps an object that was given more than 128 properties one by one in
// dictionary mode, where optimised code looks each method up by name: a call
// into V8 on every GL call. An object that serves as another's prototype is
// turned back to fast properties at its first lookup, after which optimised
// code takes each method as a constant; so the context becomes the prototype
// of an object made for that alone (nothing holds it, nothing else changes).
void keepPropertiesFast(se::Object* context) {
    v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
    // Bounds the handles made below, so that the temporary object is free to be collected once
    // this returns.
    v8::HandleScope scope(isolate);
    // A context has to be entered by now: V8 creates the new object in the current one, and the
    // handle is empty when there is none.
    v8::Local<v8::Context> current = isolate->GetCurrentContext();
    // An empty result means V8 threw. The exception is cleared so that it does not stay pending
    // into later script work, and registration goes on, since only speed is lost.
    if (v8::Object::New(isolate)->SetPrototype(current, context->getV8Object()).IsNothing()) {
        se::ScriptEngine::getInstance()->clearException();
    }
}

} // namespace

// The table is a constant with static storage, so the reference stays valid for the life of the
// program.
const std::array<WebGLFunction, kWebGLFunctionCount>& webglContextFunctions() { return webglFunctions.items; }

} // namespace kestrel::webglbindings

// A null context skips only the members: the classes, the flag isolate and the cleanup hook are
// still set up, and the result is true in both cases.
bool registerWebGLContext(se::Object* global, se::Object* context) {
    using namespace kestrel::webglbindings;
    kestrel::renderer::webglReadDefaultFramebuffer();
    // Fast flags are compared with this isolate's true and false. After a change of isolate it has
    // to be set again before the first fast call; while it is null, flags still convert, only by
    // the slower general read.
    fastFlagIsolate = se::ScriptEngine::getInstance()->getIsolate();
    registerWebGLClasses(global);
    if (context) {
        kit::defineMembers<webglFunctions>(context);
        // Has to follow defineMembers, since the point is to turn back the properties the object
        // has gained by then.
        keepPropertiesFast(context);
    }
    // The remembered shaders are script values held from C++, so they are dropped while the engine
    // that owns them still exists.
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetAllShaderObjects);
    return true;
}
