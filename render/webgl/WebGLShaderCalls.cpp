/*
 * Carries out the shader and program calls and shapes GL's answers for script. Each call turns its
 * wrapper into a GL name first, with 0 for a null wrapper, and leaves most argument checks to GL.
 * Source is rewritten on its way in; linking and use go through the state cache so that it learns
 * of them. Reading a uniform takes two steps, because its type must be found from its location
 * before GL's untyped values can be sized and wrapped.
 */
#include "render/webgl/WebGLShaderCalls.h"

#include "render/GLStateCache.h"
#include "render/webgl/ShaderSourceRewrite.h"
#include "render/webgl/WebGLContextState.h"

#include <algorithm>
#include <string>

namespace kestrel::renderer::webgl {
namespace {

// A null wrapper becomes 0. For glUseProgram that means no program; calls that need a real program
// make GL raise its own error.
GLuint programId(const WebGLObject* program) {
    return webglIdOf(program, WebGLObject::Type::Program);
}

GLuint shaderId(const WebGLObject* shader) {
    return webglIdOf(shader, WebGLObject::Type::Shader);
}

GLint programInteger(GLuint program, GLenum pname) {
    // Stays 0 when GL refuses the query, so callers see a count or status of zero.
    GLint value = 0;
    glGetProgramiv(program, pname, &value);
    return value;
}

// A text GL hands out after telling its length (terminating zero included).
template <typename LengthQuery, typename TextQuery>
std::string glText(GLuint name, GLenum lengthName, LengthQuery queryLength, TextQuery queryText) {
    GLint length = 0;
    queryLength(name, lengthName, &length);
    // A refused length query leaves length at 0, and the test then stops before glGetError, so the
    // error stays queued for script to read.
    if (length < 1 || glGetError() != GL_NO_ERROR) {
        return {};
    }
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    queryText(name, length, &written, text.data());
    // Drops the terminating zero and bounds what GL reports: for the text "ok" length is 3 and
    // written 2, so two characters remain.
    text.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length - 1))));
    return text;
}

using ActiveQuery = void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);

WebGLCall activeInfo(const WebGLObject* program, GLint index, GLenum maxLengthName, ActiveQuery query,
                     std::optional<WebGLActiveInfo>& info) {
    // Cleared first, so that a refused or unknown index cannot leave the info of an earlier call
    // behind.
    info.reset();
    if (index < 0) {
        return webglRefuse(GL_INVALID_VALUE);
    }
    const GLuint id = programId(program);
    // At least 1, so the buffer can hold a terminating zero even in a program without active
    // names.
    const GLint maxLength = std::max(programInteger(id, maxLengthName), 1);
    std::string name(static_cast<size_t>(maxLength), '\0');
    GLsizei written = 0;
    // GL leaves its outputs untouched when it rejects an index. Impossible start values therefore
    // show that nothing was written, and the call ends without info while GL keeps its error.
    GLint size = -1;
    GLenum type = static_cast<GLenum>(-1);
    query(id, static_cast<GLuint>(index), maxLength, &written, &size, &type, name.data());
    if (size == -1 || type == static_cast<GLenum>(-1)) {
        return WebGLCall::Done;
    }
    name.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, maxLength - 1))));
    info = WebGLActiveInfo{size, type, std::move(name)};
    return WebGLCall::Done;
}

// GL cannot map a location back to a uniform, so this walks the active uniforms and compares the
// location of each name with the one wanted. The cost grows with the number of uniforms and array
// elements, each needing a lookup by name.
GLint uniformTypeAt(GLuint program, GLint location) {
    const GLint count = programInteger(program, GL_ACTIVE_UNIFORMS);
    const GLint maxLength = programInteger(program, GL_ACTIVE_UNIFORM_MAX_LENGTH);
    // The extra byte keeps the name terminated and the buffer non-empty even if GL reports a
    // length of 0.
    std::string name(static_cast<size_t>(std::max(maxLength, 0)) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei written = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), maxLength, &written, &size, &type, name.data());
        if (glGetUniformLocation(program, name.c_str()) == location) {
            return static_cast<GLint>(type);
        }
        // An array is reported once, as "name[0]" with its size; each of its
        // other elements has a location of its own.
        const std::string reported(name.c_str());
        // For "lights[0]" with size 3 the base is "lights", and "lights[1]" and "lights[2]" are
        // tried. Element 0 was already covered by the reported name.
        if (size > 1 && reported.size() > 3 && reported.compare(reported.size() - 3, 3, "[0]") == 0) {
            const std::string base = reported.substr(0, reported.size() - 3);
            for (GLint element = 1; element < size; ++element) {
                const std::string elementName = base + "[" + std::to_string(element) + "]";
                if (glGetUniformLocation(program, elementName.c_str()) == location) {
                    return static_cast<GLint>(type);
                }
            }
        }
    }
    // No GL type has this value, so getUniform falls to its default case and reports the uniform
    // as unsupported.
    return -1;
}

std::vector<float> uniformFloats(GLuint program, GLint location, size_t count) {
    std::vector<float> values(16, 0.0f);  // room for the largest uniform GL may write
    glGetUniformfv(program, location, values.data());
    values.resize(count);
    return values;
}

// Serves booleans as well as integers and samplers, since GL converts boolean uniforms to 0 or 1
// when they are read as integers.
std::vector<int32_t> uniformInts(GLuint program, GLint location, size_t count) {
    std::vector<int32_t> values(16, 0);
    glGetUniformiv(program, location, values.data());
    values.resize(count);
    return values;
}

WebGLUniformValue supportedUniform(GLint type, WebGLValue value) {
    return WebGLUniformValue{true, type, std::move(value)};
}

} // namespace

void attachShader(const WebGLObject* program, const WebGLObject* shader) {
    glAttachShader(programId(program), shaderId(shader));
}

void detachShader(const WebGLObject* program, const WebGLObject* shader) {
    glDetachShader(programId(program), shaderId(shader));
}

void bindAttribLocation(const WebGLObject* program, GLuint index, const std::string& name) {
    glBindAttribLocation(programId(program), index, name.c_str());
}

void compileShader(const WebGLObject* shader) {
    glCompileShader(shaderId(shader));
}

void linkProgram(const WebGLObject* program) {
    glCacheLinkProgram(programId(program));
}

void useProgram(const WebGLObject* program) {
    glCacheUseProgram(programId(program));
}

void validateProgram(const WebGLObject* program) {
    glValidateProgram(programId(program));
}

void releaseShaderCompiler() {
    glReleaseShaderCompiler();
}

void shaderSource(const WebGLObject* shader, const std::string& source) {
    const std::string rewritten = rewriteShaderSource(source);
    const GLchar* text = rewritten.c_str();
    // With no length given, GL reads up to the first zero byte. It copies the text during the
    // call, so the local string may go afterwards.
    glShaderSource(shaderId(shader), 1, &text, nullptr);
}

std::string getShaderSource(const WebGLObject* shader) {
    // GL returns the text it was given, so this is the rewritten source and not the one script
    // passed in.
    return glText(shaderId(shader), GL_SHADER_SOURCE_LENGTH, glGetShaderiv, glGetShaderSource);
}

std::string getShaderInfoLog(const WebGLObject* shader) {
    return glText(shaderId(shader), GL_INFO_LOG_LENGTH, glGetShaderiv, glGetShaderInfoLog);
}

std::string getProgramInfoLog(const WebGLObject* program) {
    return glText(programId(program), GL_INFO_LOG_LENGTH, glGetProgramiv, glGetProgramInfoLog);
}

WebGLValue getShaderParameter(const WebGLObject* shader, GLenum pname) {
    GLint value = 0;
    glGetShaderiv(shaderId(shader), pname, &value);
    // Only these two are yes-or-no answers; other names, such as the shader type, stay integers.
    if (pname == GL_DELETE_STATUS || pname == GL_COMPILE_STATUS) {
        return WebGLValue::boolean(value != 0);
    }
    return WebGLValue::integer(value);
}

WebGLValue getProgramParameter(const WebGLObject* program, GLenum pname) {
    // GL is asked before the pname is sorted, so a name GL does not know raises GL's error and is
    // answered with null as well.
    const GLint value = programInteger(programId(program), pname);
    switch (pname) {
    case GL_DELETE_STATUS:
    case GL_LINK_STATUS:
    case GL_VALIDATE_STATUS:
        return WebGLValue::boolean(value > 0);
    case GL_ATTACHED_SHADERS:
    case GL_ACTIVE_UNIFORMS:
    case GL_ACTIVE_ATTRIBUTES:
        return WebGLValue::integer(value);
    default:
        return WebGLValue::null();
    }
}

GLint getAttribLocation(const WebGLObject* program, const std::string& name) {
    return glGetAttribLocation(programId(program), name.c_str());
}

WebGLValue getUniformLocation(const WebGLObject* program, const std::string& name) {
    const GLint location = glGetUniformLocation(programId(program), name.c_str());
    // GL's -1 for an unknown or inactive name becomes null, while location 0 is valid and must
    // stay a number.
    return location < 0 ? WebGLValue::null() : WebGLValue::integer(location);
}

WebGLCall getActiveAttrib(const WebGLObject* program, GLint index, std::optional<WebGLActiveInfo>& info) {
    return activeInfo(program, index, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, glGetActiveAttrib, info);
}

WebGLCall getActiveUniform(const WebGLObject* program, GLint index, std::optional<WebGLActiveInfo>& info) {
    return activeInfo(program, index, GL_ACTIVE_UNIFORM_MAX_LENGTH, glGetActiveUniform, info);
}

WebGLCall getAttachedShaders(const WebGLObject* program, std::vector<GLuint>& shaders) {
    shaders.clear();
    const GLuint id = programId(program);
    const GLint count = programInteger(id, GL_ATTACHED_SHADERS);
    if (glGetError() != GL_NO_ERROR) {
        // glGetError has already taken the error out of GL, so the one for a null program is
        // recorded again for getError to find.
        webglRecordError(program ? GL_NO_ERROR : GL_INVALID_VALUE);
        return WebGLCall::Refused;
    }
    // The count sizes the array and also limits what GL may write into it.
    shaders.assign(static_cast<size_t>(std::max(count, 0)), 0);
    GLsizei written = 0;
    glGetAttachedShaders(id, count, &written, shaders.data());
    return WebGLCall::Done;
}

// The type decides which GL read is used, how many of the 16 values are kept and which script type
// they become.
WebGLUniformValue getUniform(const WebGLObject* program, GLint location) {
    const GLuint id = programId(program);
    const GLint type = uniformTypeAt(id, location);
    switch (type) {
    case GL_INT:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_CUBE:
        return supportedUniform(type, WebGLValue::integer(uniformInts(id, location, 1)[0]));
    case GL_FLOAT:
        return supportedUniform(type, WebGLValue::number(uniformFloats(id, location, 1)[0]));
    case GL_BOOL:
        return supportedUniform(type, WebGLValue::boolean(uniformInts(id, location, 1)[0] != 0));
    case GL_FLOAT_VEC2:
    case GL_FLOAT_VEC3:
    case GL_FLOAT_VEC4:
        // The vector types have consecutive values in GL, so the distance from the first gives the
        // size: GL_FLOAT_VEC3 is 1 above GL_FLOAT_VEC2, and 1 + 2 keeps three floats. The integer
        // and boolean vectors below work the same way.
        return supportedUniform(type, WebGLValue::float32Array(uniformFloats(id, location, type - GL_FLOAT_VEC2 + 2)));
    case GL_FLOAT_MAT2:
        // A matrix is returned flat, column by column: 4, 9 or 16 floats.
        return supportedUniform(type, WebGLValue::float32Array(uniformFloats(id, location, 4)));
    case GL_FLOAT_MAT3:
        return supportedUniform(type, WebGLValue::float32Array(uniformFloats(id, location, 9)));
    case GL_FLOAT_MAT4:
        return supportedUniform(type, WebGLValue::float32Array(uniformFloats(id, location, 16)));
    case GL_INT_VEC2:
    case GL_INT_VEC3:
    case GL_INT_VEC4:
        return supportedUniform(type, WebGLValue::int32Array(uniformInts(id, location, type - GL_INT_VEC2 + 2)));
    case GL_BOOL_VEC2:
    case GL_BOOL_VEC3:
    case GL_BOOL_VEC4:
        return supportedUniform(type, WebGLValue::booleanArray(uniformInts(id, location, type - GL_BOOL_VEC2 + 2)));
    default:
        // The type is passed along so that the caller can tell an unhandled type from -1, a
        // location that matched nothing.
        return WebGLUniformValue{false, type, WebGLValue::null()};
    }
}

bool isPrecisionShaderType(GLenum shaderType) {
    return shaderType == GL_VERTEX_SHADER || shaderType == GL_FRAGMENT_SHADER;
}

} // namespace kestrel::renderer::webgl
