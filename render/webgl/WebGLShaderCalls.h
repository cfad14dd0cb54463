#pragma once
// Shaders and programs: compiling WebGL source on desktop GL, linking, and
// the answers about them in WebGL's shapes.
#include "render/webgl/WebGLCall.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrel::renderer::webgl {

struct WebGLActiveInfo {
    GLint size = 0;
    GLenum type = 0;
    std::string name;
};

// A uniform's value; supported is false for a type with no WebGL answer
// (type holds it, -1 for a location no active uniform has).
struct WebGLUniformValue {
    bool supported = false;
    GLint type = -1;
    WebGLValue value;
};

void attachShader(const WebGLObject* program, const WebGLObject* shader);
void detachShader(const WebGLObject* program, const WebGLObject* shader);
void bindAttribLocation(const WebGLObject* program, GLuint index, const std::string& name);
void compileShader(const WebGLObject* shader);
void linkProgram(const WebGLObject* program);
void useProgram(const WebGLObject* program);
void validateProgram(const WebGLObject* program);
void releaseShaderCompiler();
// The source GL receives is rewritten for desktop GL first.
void shaderSource(const WebGLObject* shader, const std::string& source);
std::string getShaderSource(const WebGLObject* shader);
std::string getShaderInfoLog(const WebGLObject* shader);
std::string getProgramInfoLog(const WebGLObject* program);
// The binding refuses null itself (an argument error).
WebGLValue getShaderParameter(const WebGLObject* shader, GLenum pname);
WebGLValue getProgramParameter(const WebGLObject* program, GLenum pname);
GLint getAttribLocation(const WebGLObject* program, const std::string& name);
// Null when GL answers below 0.
WebGLValue getUniformLocation(const WebGLObject* program, const std::string& name);
// A negative index is refused with GL_INVALID_VALUE; an unknown one gives no info.
WebGLCall getActiveAttrib(const WebGLObject* program, GLint index, std::optional<WebGLActiveInfo>& info);
WebGLCall getActiveUniform(const WebGLObject* program, GLint index, std::optional<WebGLActiveInfo>& info);
// The GL names of the attached shaders, in GL's order.
WebGLCall getAttachedShaders(const WebGLObject* program, std::vector<GLuint>& shaders);
WebGLUniformValue getUniform(const WebGLObject* program, GLint location);
// Whether getShaderPrecisionFormat answers for the shader type (its answer is
// always range 0, 0 and precision 0).
bool isPrecisionShaderType(GLenum shaderType);

} // namespace kestrel::renderer::webgl
