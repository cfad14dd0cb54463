// Shader source rewriting, compiling and linking, and the answers about
// shaders and programs.
#include "render/webgl/ShaderSourceRewrite.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLShaderCalls.h"

#include "WebGLTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using namespace kestrel::renderer;
using Type = WebGLObject::Type;

// Works on plain strings and needs no context, unlike the tests further down that hand the result
// to a compiler.
TEST(WebGLShaderSourceRewriteTest, AddsTheVersionLineAndDropsPrecision) {
    struct RewriteCase {
        const char* what;
        const char* source;
        const char* rewritten;
    };
    // A version line is added only to a source that has a line break and no version line yet. A
    // removed precision statement leaves its line break behind, hence the blank line after
    // "#version 120". A removed qualifier takes one neighbouring space with it, so "varying lowp
    // vec2" becomes "varying vec2", and only whole words count, so "highpass" stays.
    const RewriteCase cases[] = {
        {"precision statement then main", "precision mediump float;\nvoid main() {}",
         "#version 120\n\nvoid main() {}"},
        {"a version line is kept alone", "#version 100\nvoid main() {}", "#version 100\nvoid main() {}"},
        {"one line gets no version", "void main() {}", "void main() {}"},
        {"qualifier between spaces", "varying lowp vec2 v;\n", "#version 120\nvarying vec2 v;\n"},
        {"qualifiers on several lines", "uniform highp mat4 m;\nattribute mediump vec4 p;\n",
         "#version 120\nuniform mat4 m;\nattribute vec4 p;\n"},
        {"precision statement with several spaces", "precision   highp   int;\nint x;\n", "#version 120\n\nint x;\n"},
        {"a word that contains a qualifier stays", "float highpass;\n", "#version 120\nfloat highpass;\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rewriteShaderSource(c.source), c.rewritten);
    }
}

// Helpers build shaders and programs through the bindings. Each wrapper goes through keep(), so
// the tests here drop no references themselves.
class WebGLShaderCallsTest : public webgltest::WebGLContextTest {
protected:
    // Doesn't look at the compile status; a bad source shows up only when a test asks for that
    // status or for the link status.
    WebGLObject* compiled(GLenum type, const char* source) {
        WebGLObject* shader = keep(webgl::createShader(type));
        webgl::shaderSource(shader, source);
        webgl::compileShader(shader);
        return shader;
    }

    // A linked program with a mat3, a sampler, a vec4, an ivec3 and a bvec2 uniform.
    WebGLObject* linked() {
        // Both shaders are remembered so that a test can look for their names in the program.
        // Every uniform takes part in the output, because a linker may drop unused ones and their
        // locations would then be missing.
        vertex_ = compiled(GL_VERTEX_SHADER,
                           "attribute vec3 a_position;\nuniform mat3 u_matrix;\nuniform vec4 u_colour;\n"
                           "uniform ivec3 u_counts;\nuniform bvec2 u_flags;\nvarying lowp vec4 v_colour;\n"
                           "void main() { v_colour = u_colour * float(u_counts.x) * (u_flags.y ? 1.0 : 0.5);"
                           " gl_Position = vec4(u_matrix * a_position, 1.0); }\n");
        // The precision line and the lowp qualifiers are not valid in GLSL 1.20, so this program
        // links only if the sources are rewritten on the way in.
        fragment_ = compiled(GL_FRAGMENT_SHADER,
                             "precision mediump float;\nuniform sampler2D u_texture;\nvarying lowp vec4 v_colour;\n"
                             "void main() { gl_FragColor = v_colour * texture2D(u_texture, vec2(0.5)); }\n");
        return linkedFrom(vertex_, fragment_);
    }

    // Attaches both shaders before linking, since a link uses what is attached at that moment. The
    // result is not checked, so callers should ask for GL_LINK_STATUS first.
    WebGLObject* linkedFrom(WebGLObject* vertex, WebGLObject* fragment) {
        WebGLObject* program = keep(webgl::createObject(Type::Program));
        webgl::attachShader(program, vertex);
        webgl::attachShader(program, fragment);
        webgl::linkProgram(program);
        return program;
    }

    // A missing name gives Null, which fails the kind check here but doesn't stop the test, so the
    // trace shows which name was wrong.
    GLint location(const WebGLObject* program, const char* name) {
        const WebGLValue value = webgl::getUniformLocation(program, name);
        EXPECT_EQ(value.kind, WebGLValue::Kind::Integer) << name;
        return static_cast<GLint>(value.scalar);
    }

    // Set by linked() alone; they stay null in a test that calls linkedFrom() with its own
    // shaders.
    WebGLObject* vertex_ = nullptr;
    WebGLObject* fragment_ = nullptr;
};

// Reading the source back shows the text GL was given, not the one the script passed in.
TEST_F(WebGLShaderCallsTest, StoredSourceIsTheRewrittenOne) {
    WebGLObject* shader = compiled(GL_FRAGMENT_SHADER, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }");
    const std::string source = webgl::getShaderSource(shader);
    // Matching at position 0 only, this makes sure that the version line comes first, where GLSL
    // requires it.
    EXPECT_EQ(source.rfind("#version 120\n", 0), 0u) << source;
    EXPECT_EQ(source.find("precision"), std::string::npos);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_COMPILE_STATUS).kind, WebGLValue::Kind::Boolean);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_COMPILE_STATUS).scalar, 1.0) << webgl::getShaderInfoLog(shader);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_SHADER_TYPE).scalar, double(GL_FRAGMENT_SHADER));
    EXPECT_EQ(webgl::getShaderInfoLog(shader), "");
    // A null wrapper gives an empty log like a clean compile does, so only the error that follows
    // tells the two apart.
    EXPECT_EQ(webgl::getShaderInfoLog(nullptr), "");
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));  // GL's own, for name 0, left for the script
}

TEST_F(WebGLShaderCallsTest, ProgramParametersAndActiveInformation) {
    WebGLObject* program = linked();
    // Fatal because the remaining answers mean nothing for an unlinked program; the info log says
    // what went wrong.
    ASSERT_EQ(webgl::getProgramParameter(program, GL_LINK_STATUS).scalar, 1.0) << webgl::getProgramInfoLog(program);
    EXPECT_EQ(webgl::getProgramParameter(program, GL_ATTACHED_SHADERS).scalar, 2.0);
    // This name is not answered for programs, and Null is the reply, not an error.
    EXPECT_EQ(webgl::getProgramParameter(program, GL_INFO_LOG_LENGTH).kind, WebGLValue::Kind::Null);
    EXPECT_EQ(webgl::getAttribLocation(program, "a_position"), 0);
    EXPECT_EQ(webgl::getAttribLocation(program, "a_missing"), -1);
    // A missing uniform is Null, while a missing attribute is the number -1.
    EXPECT_EQ(webgl::getUniformLocation(program, "u_missing").kind, WebGLValue::Kind::Null);

    std::optional<webgl::WebGLActiveInfo> info;
    ASSERT_EQ(webgl::getActiveAttrib(program, 0, info), WebGLCall::Done);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "a_position");
    EXPECT_EQ(info->type, GLenum(GL_FLOAT_VEC3));
    EXPECT_EQ(info->size, 1);
    // A negative index is refused by the bindings. Since info still held a_position from the call
    // before, its being empty afterwards shows that a refusal clears it.
    EXPECT_EQ(webgl::getActiveUniform(program, -1, info), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_FALSE(info);
    // Index 99 is past the last uniform but passes the bindings' own check, so the call is Done
    // with nothing found.
    ASSERT_EQ(webgl::getActiveUniform(program, 99, info), WebGLCall::Done);
    EXPECT_FALSE(info);
    // Asking GL for index 99 can leave an error in its queue, which must not leak into the checks
    // below.
    while (glGetError() != GL_NO_ERROR) {
    }

    std::vector<GLuint> shaders;
    ASSERT_EQ(webgl::getAttachedShaders(program, shaders), WebGLCall::Done);
    EXPECT_EQ(shaders.size(), 2u);
    // GL promises no order for attached shaders, so each is searched for instead of compared by
    // position. The list holds GL names, not wrappers.
    EXPECT_NE(std::find(shaders.begin(), shaders.end(), vertex_->id), shaders.end());
    EXPECT_NE(std::find(shaders.begin(), shaders.end(), fragment_->id), shaders.end());
    EXPECT_EQ(webgl::getAttachedShaders(nullptr, shaders), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
}

// Sets each uniform with plain GL calls and reads it back through the bindings, so a mistake in
// setting can't hide one in reading.
TEST_F(WebGLShaderCallsTest, UniformValuesComeInTheirWebGLShapes) {
    WebGLObject* program = linked();
    // The glUniform calls below write to the current program, so this has to come first.
    webgl::useProgram(program);
    const GLint matrix = location(program, "u_matrix");
    // Nine different numbers, so a transposed or shortened matrix would not compare equal.
    const GLfloat values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    glUniformMatrix3fv(matrix, 1, GL_FALSE, values);
    glUniform1i(location(program, "u_texture"), 3);
    glUniform4f(location(program, "u_colour"), 0.5f, 0.25f, 1, 0);
    glUniform3i(location(program, "u_counts"), 7, -2, 5);
    // GL takes booleans through the integer form, where 0 is false and anything else true.
    glUniform2i(location(program, "u_flags"), 0, 1);

    const auto uniform = [&](const char* name) { return webgl::getUniform(program, location(program, name)); };
    const webgl::WebGLUniformValue m = uniform("u_matrix");
    ASSERT_TRUE(m.supported);
    EXPECT_EQ(m.value.kind, WebGLValue::Kind::Float32Array);
    EXPECT_EQ(m.value.floats, std::vector<float>(values, values + 9));
    // A sampler answers with its texture unit as a single Integer, here 3.
    const webgl::WebGLUniformValue sampler = uniform("u_texture");
    EXPECT_EQ(sampler.value.kind, WebGLValue::Kind::Integer);
    EXPECT_EQ(sampler.value.scalar, 3.0);
    EXPECT_EQ(uniform("u_colour").value.floats, (std::vector<float>{0.5f, 0.25f, 1, 0}));
    EXPECT_EQ(uniform("u_counts").value.kind, WebGLValue::Kind::Int32Array);
    EXPECT_EQ(uniform("u_counts").value.ints, (std::vector<int32_t>{7, -2, 5}));
    EXPECT_EQ(uniform("u_flags").value.kind, WebGLValue::Kind::BooleanArray);
    // Like other boolean arrays, the flags are kept in ints as 0 and 1.
    EXPECT_EQ(uniform("u_flags").value.ints, (std::vector<int32_t>{0, 1}));

    // No uniform of the program has this location, so the answer is marked unsupported, with -1 in
    // place of a GL type.
    const webgl::WebGLUniformValue nowhere = webgl::getUniform(program, 12345);
    EXPECT_FALSE(nowhere.supported);
    EXPECT_EQ(nowhere.type, -1);
}

// GL reports an array once ("u_weights[0]", size 3) and each struct member
// by its own name; every element and member location must still be found.
TEST_F(WebGLShaderCallsTest, UniformValuesOfArrayElementsAndStructMembers) {
    WebGLObject* vertex = compiled(GL_VERTEX_SHADER,
                                   "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n");
    // All array elements are used in main, as are the struct members read below, so that the
    // linker keeps them. For u_lights that is only the power of element 0 and the offset of
    // element 1, and only those two are set.
    WebGLObject* fragment =
        compiled(GL_FRAGMENT_SHADER,
                 "struct Light { vec2 offset; float power; int kind; };\nuniform Light u_light;\n"
                 "uniform float u_weights[3];\nuniform vec2 u_points[2];\nuniform Light u_lights[2];\n"
                 "void main() { gl_FragColor = vec4(u_weights[0] + u_weights[1] + u_weights[2],"
                 " u_light.offset + u_points[0] + u_points[1] + u_lights[1].offset,"
                 " u_light.power * float(u_light.kind) * u_lights[0].power); }\n");
    WebGLObject* program = linkedFrom(vertex, fragment);
    ASSERT_EQ(webgl::getProgramParameter(program, GL_LINK_STATUS).scalar, 1.0) << webgl::getProgramInfoLog(program);
    webgl::useProgram(program);
    const GLfloat weights[3] = {0.25f, 0.5f, 0.75f};
    // The bare array name gives the location of element 0, and the count of 3 fills the other two
    // elements as well.
    glUniform1fv(location(program, "u_weights"), 3, weights);
    const GLfloat points[4] = {1, 2, 3, 4};
    // Here the first element is named with its index. Two vec2 take four floats, so u_points[0]
    // gets 1, 2 and u_points[1] gets 3, 4.
    glUniform2fv(location(program, "u_points[0]"), 2, points);
    glUniform2f(location(program, "u_light.offset"), 5, 6);
    glUniform1f(location(program, "u_light.power"), 7);
    glUniform1i(location(program, "u_light.kind"), 8);
    glUniform1f(location(program, "u_lights[0].power"), 9);
    glUniform2f(location(program, "u_lights[1].offset"), 10, 11);

    // Looks each location up by full name and then asks by location alone, so getUniform must
    // itself work out which uniform, element and type lie there.
    const auto uniform = [&](const char* name) {
        SCOPED_TRACE(name);
        const GLint at = location(program, name);
        EXPECT_GE(at, 0);
        const webgl::WebGLUniformValue value = webgl::getUniform(program, at);
        EXPECT_TRUE(value.supported) << "type " << value.type;
        return value.value;
    };
    // A lone float comes back in scalar, not as an array. These fractions are exact in binary, so
    // comparing a float widened to double needs no tolerance.
    EXPECT_EQ(uniform("u_weights[0]").scalar, 0.25);
    EXPECT_EQ(uniform("u_weights[1]").scalar, 0.5);
    EXPECT_EQ(uniform("u_weights[2]").scalar, 0.75);
    EXPECT_EQ(uniform("u_points[1]").floats, (std::vector<float>{3, 4}));
    EXPECT_EQ(uniform("u_light.offset").floats, (std::vector<float>{5, 6}));
    EXPECT_EQ(uniform("u_light.power").scalar, 7.0);
    const WebGLValue kind = uniform("u_light.kind");
    // Element type is per member: kind is an int and answers Integer, although its neighbours in
    // the struct are floats.
    EXPECT_EQ(kind.kind, WebGLValue::Kind::Integer);
    EXPECT_EQ(kind.scalar, 8.0);
    EXPECT_EQ(uniform("u_lights[0].power").scalar, 9.0);
    EXPECT_EQ(uniform("u_lights[1].offset").floats, (std::vector<float>{10, 11}));
}

TEST_F(WebGLShaderCallsTest, PrecisionFormatAnswersForVertexAndFragmentShadersOnly) {
    EXPECT_TRUE(webgl::isPrecisionShaderType(GL_VERTEX_SHADER));
    EXPECT_TRUE(webgl::isPrecisionShaderType(GL_FRAGMENT_SHADER));
    // Geometry shaders exist in desktop GL but not in WebGL 1, so the check turns them away.
    EXPECT_FALSE(webgl::isPrecisionShaderType(GL_GEOMETRY_SHADER));
}

} // namespace
