/*
 * Turns two shader sources into a linked GL program and a table of its inputs. init only stores
 * the sources; link compiles them, links, and then asks GL for the active attributes and uniforms,
 * hashing each name. For a uniform it also picks a setter from kSetters by GL type and by whether
 * it is an array. Later uploads go through Uniform::applyUniform, which limits the element count
 * before calling that setter.
 */
#include "render/gfx/Program.h"

#include "render/gfx/NameHash.h"
#include "render/gfx/RendererLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrel::renderer {
namespace {

// Shared by all programs: each init takes the next number, so initialising the same program again
// gives it a new id.
uint32_t nextProgramId = 0;

// Setters of a uniform that is not an array.
void setSingleInt(GLint location, GLsizei, const void* value, bool isInteger) {
    GLint v = 0;
    // The value arrives as raw bytes, and isInteger tells how to read them. A float is converted
    // by truncation toward zero, so 2.9 is uploaded as 2.
    if (isInteger) {
        std::memcpy(&v, value, sizeof v);
    } else {
        float f = 0;
        std::memcpy(&f, value, sizeof f);
        v = static_cast<GLint>(f);
    }
    glUniform1i(location, v);
}
void setSingleFloat(GLint location, GLsizei, const void* value, bool) {
    float f = 0;
    std::memcpy(&f, value, sizeof f);
    glUniform1f(location, f);
}

// Setters of arrays, and of vectors and matrices of either kind.
void setInts(GLint location, GLsizei count, const void* value, bool) {
    glUniform1iv(location, count, static_cast<const GLint*>(value));
}
void setFloats(GLint location, GLsizei count, const void* value, bool) {
    glUniform1fv(location, count, static_cast<const GLfloat*>(value));
}
void setVec2(GLint location, GLsizei count, const void* value, bool) {
    glUniform2fv(location, count, static_cast<const GLfloat*>(value));
}
void setVec3(GLint location, GLsizei count, const void* value, bool) {
    glUniform3fv(location, count, static_cast<const GLfloat*>(value));
}
void setVec4(GLint location, GLsizei count, const void* value, bool) {
    glUniform4fv(location, count, static_cast<const GLfloat*>(value));
}
void setIVec2(GLint location, GLsizei count, const void* value, bool) {
    glUniform2iv(location, count, static_cast<const GLint*>(value));
}
void setIVec3(GLint location, GLsizei count, const void* value, bool) {
    glUniform3iv(location, count, static_cast<const GLint*>(value));
}
void setIVec4(GLint location, GLsizei count, const void* value, bool) {
    glUniform4iv(location, count, static_cast<const GLint*>(value));
}
void setMat2(GLint location, GLsizei count, const void* value, bool) {
    // GL_FALSE means no transpose: the floats are taken column by column. The same holds for the
    // larger matrices.
    glUniformMatrix2fv(location, count, GL_FALSE, static_cast<const GLfloat*>(value));
}
void setMat3(GLint location, GLsizei count, const void* value, bool) {
    glUniformMatrix3fv(location, count, GL_FALSE, static_cast<const GLfloat*>(value));
}
void setMat4(GLint location, GLsizei count, const void* value, bool) {
    glUniformMatrix4fv(location, count, GL_FALSE, static_cast<const GLfloat*>(value));
}

// How one GL type is uploaded. elementBytes is the size of one element in client memory and lets
// applyUniform work out how many elements a value holds.
struct SetterEntry {
    GLenum type;
    size_t elementBytes;
    Program::UniformSetter single;
    Program::UniformSetter array;
};

// Bools and samplers share the integer setters, since GL sets both through glUniform1i. Only the
// scalar types need separate single and array setters; the vector and matrix calls take a count,
// and 1 serves a lone value.
const SetterEntry kSetters[] = {
    {GL_INT, 4, setSingleInt, setInts},
    {GL_BOOL, 4, setSingleInt, setInts},
    {GL_SAMPLER_2D, 4, setSingleInt, setInts},
    {GL_SAMPLER_CUBE, 4, setSingleInt, setInts},
    {GL_FLOAT, 4, setSingleFloat, setFloats},
    {GL_FLOAT_VEC2, 8, setVec2, setVec2},
    {GL_FLOAT_VEC3, 12, setVec3, setVec3},
    {GL_FLOAT_VEC4, 16, setVec4, setVec4},
    {GL_INT_VEC2, 8, setIVec2, setIVec2},
    {GL_INT_VEC3, 12, setIVec3, setIVec3},
    {GL_INT_VEC4, 16, setIVec4, setIVec4},
    {GL_BOOL_VEC2, 8, setIVec2, setIVec2},
    {GL_BOOL_VEC3, 12, setIVec3, setIVec3},
    {GL_BOOL_VEC4, 16, setIVec4, setIVec4},
    {GL_FLOAT_MAT2, 16, setMat2, setMat2},
    {GL_FLOAT_MAT3, 36, setMat3, setMat3},
    {GL_FLOAT_MAT4, 64, setMat4, setMat4},
};

// Null for a type the table does not list. Such a uniform is still recorded, but without a setter,
// and applyUniform refuses it.
const SetterEntry* setterEntryOf(GLenum type) {
    for (const SetterEntry& entry : kSetters) {
        if (entry.type == type) return &entry;
    }
    return nullptr;
}

// Returns a shader the caller must delete, or 0 after logging the source and the compiler's
// message; a failed shader is deleted here.
GLuint compileShader(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        return shader;
    }
    GLint sourceLength = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
    // The extra byte keeps the buffer non-empty and terminated even when GL reports a length of 0.
    std::vector<GLchar> fetched(static_cast<size_t>(std::max(sourceLength, 0)) + 1, 0);
    glGetShaderSource(shader, static_cast<GLsizei>(fetched.size()), nullptr, fetched.data());
    kestrel::writeLog("E/renderer (86): ERROR: Failed to compile shader:\n%s", fetched.data());
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    std::vector<GLchar> log(static_cast<size_t>(std::max(logLength, 0)) + 1, 0);
    if (logLength > 0) {
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    }
    kestrel::writeLog("E/renderer (89): %s", log.data());
    glDeleteShader(shader);
    return 0;
}

} // namespace

size_t Program::uniformElementBytes(GLenum type) {
    const SetterEntry* entry = setterEntryOf(type);
    return entry ? entry->elementBytes : 0;
}

// The count is cut twice, first to the declared array size and then to the elements the bytes
// really hold. For a vec4 array of size 4, count 6 becomes 4; with 40 bytes given, 40 / 16 leaves
// 2. A uniform that is not an array uploads one element whatever count says.
bool Program::Uniform::applyUniform(const void* value, size_t valueBytes, bool isInteger, GLsizei count) const {
    const size_t elementBytes = uniformElementBytes(type);
    if (setter == nullptr || value == nullptr || elementBytes == 0) {
        return false;
    }
    GLsizei n = count;
    if (size == -1) {
        n = 1;
    } else if (size >= 1 && size < count) {
        n = size;
    }
    const size_t held = valueBytes / elementBytes;
    // Without the max, a negative count would turn into a huge unsigned number and be replaced by
    // held; this way it stays negative and is refused below.
    if (held < static_cast<size_t>(std::max<GLsizei>(n, 0))) {
        n = static_cast<GLsizei>(held);
    }
    if (n <= 0) {
        return false;
    }
    setter(location, n, value, isInteger);
    return true;
}

Program::~Program() {
    // glDeleteProgram ignores 0, so a program that was never linked needs no check.
    glDeleteProgram(handle);
}

// Makes no GL call. A GL program from an earlier link stays in handle until the next successful
// link replaces it.
bool Program::init(DeviceGraphics* owner, std::string vertex, std::string fragment) {
    device = owner;
    vertexSource = std::move(vertex);
    fragmentSource = std::move(fragment);
    id = nextProgramId++;
    linked = false;
    return true;
}

void Program::link() {
    if (linked) {
        return;
    }
    const GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertexSource);
    if (vertexShader == 0) {
        return;
    }
    const GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    if (fragmentShader == 0) {
        glDeleteShader(vertexShader);
        return;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    // Deleting an attached shader only flags it; GL frees it once the program is deleted. Doing
    // this before the status check covers both outcomes.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    if (status != GL_TRUE) {
        kestrel::writeLog("E/renderer (293): ERROR: Failed to link program: %u", program);
        GLint logLength = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
        std::vector<GLchar> log(static_cast<size_t>(std::max(logLength, 0)) + 1, 0);
        if (logLength > 0) {
            glGetProgramInfoLog(program, logLength, nullptr, log.data());
        }
        kestrel::writeLog("E/renderer (295): %s", log.data());
        glDeleteProgram(program);
        return;
    }
    // The previous program is given up only after the new one has linked, so a failed attempt
    // leaves the old handle and its recorded inputs in place.
    if (handle != 0) {
        glDeleteProgram(handle);
    }
    // Must be set before the recording below, which queries GL through handle. The lists are
    // cleared first because both recorders append.
    handle = program;
    attributes.clear();
    uniforms.clear();
    recordAttributes();
    recordUniforms();
    linked = true;
}

void Program::recordAttributes() {
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(handle, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(handle, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    if (count <= 0 || maxLength <= 0) {
        return;
    }
    std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1, 0);
    for (GLint i = 0; i < count; ++i) {
        Attribute attribute;
        glGetActiveAttrib(handle, static_cast<GLuint>(i), maxLength, nullptr, &attribute.size, &attribute.type,
                          name.data());
        name[static_cast<size_t>(maxLength)] = 0;
        attribute.name = name.data();
        attribute.hash = hashName(attribute.name);
        // The index i merely enumerates active attributes and is not the location, which has to be
        // looked up by name.
        attribute.location = glGetAttribLocation(handle, name.data());
        attributes.push_back(std::move(attribute));
    }
}

void Program::recordUniforms() {
    GLint count = 0;
    GLint maxLength = 0;
    glGetProgramiv(handle, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(handle, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    if (count <= 0 || maxLength <= 0) {
        return;
    }
    std::vector<GLchar> name(static_cast<size_t>(maxLength) + 1, 0);
    for (GLint i = 0; i < count; ++i) {
        Uniform uniform;
        GLint glSize = 0;
        glGetActiveUniform(handle, static_cast<GLuint>(i), maxLength, nullptr, &glSize, &uniform.type, name.data());
        name[static_cast<size_t>(maxLength)] = 0;
        std::string bareName = name.data();
        bool isArray = false;
        // GL lists an array under its first element: u_joints[0] is stored and hashed as u_joints,
        // so callers look it up without a suffix. The bare name gives the location of element 0.
        const size_t bracket = bareName.rfind('[');
        if (maxLength > 3 && bracket != std::string::npos) {
            bareName.resize(bracket);
            isArray = true;
        }
        uniform.name = bareName;
        uniform.hash = hashName(bareName);
        uniform.location = glGetUniformLocation(handle, bareName.c_str());
        const GLenum error = glGetError();
        // An error is logged and the uniform is recorded all the same.
        if (error != GL_NO_ERROR) {
            kestrel::writeLog("E/renderer (371): error: 0x%x  uniformName: %s", error, bareName.c_str());
        }
        const SetterEntry* entry = setterEntryOf(uniform.type);
        // size later bounds the upload count, and -1 marks a single value. An array declared with
        // one element keeps size 1 and the array setter.
        if (isArray) {
            uniform.size = glSize;
            uniform.setter = entry ? entry->array : nullptr;
        } else {
            uniform.size = -1;
            uniform.setter = entry ? entry->single : nullptr;
        }
        uniforms.push_back(std::move(uniform));
    }
}

} // namespace kestrel::renderer
