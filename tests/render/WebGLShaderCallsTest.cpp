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

TEST(WebGLShaderSourceRewriteTest, AddsTheVersionLineAndDropsPrecision) {
    struct RewriteCase {
        const char* what;
        const char* source;
        const char* rewritten;
    };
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

class WebGLShaderCallsTest : public webgltest::WebGLContextTest {
protected:
    WebGLObject* compiled(GLenum type, const char* source) {
        WebGLObject* shader = keep(webgl::createShader(type));
        webgl::shaderSource(shader, source);
        webgl::compileShader(shader);
        return shader;
    }

    // A linked program with a mat3, a sampler, a vec4, an ivec3 and a bvec2 uniform.
    WebGLObject* linked() {
        vertex_ = compiled(GL_VERTEX_SHADER,
                           "attribute vec3 a_position;\nuniform mat3 u_matrix;\nuniform vec4 u_colour;\n"
                           "uniform ivec3 u_counts;\nuniform bvec2 u_flags;\nvarying lowp vec4 v_colour;\n"
                           "void main() { v_colour = u_colour * float(u_counts.x) * (u_flags.y ? 1.0 : 0.5);"
                           " gl_Position = vec4(u_matrix * a_position, 1.0); }\n");
        fragment_ = compiled(GL_FRAGMENT_SHADER,
                             "precision mediump float;\nuniform sampler2D u_texture;\nvarying lowp vec4 v_colour;\n"
                             "void main() { gl_FragColor = v_colour * texture2D(u_texture, vec2(0.5)); }\n");
        WebGLObject* program = keep(webgl::createObject(Type::Program));
        webgl::attachShader(program, vertex_);
        webgl::attachShader(program, fragment_);
        webgl::linkProgram(program);
        return program;
    }

    GLint location(const WebGLObject* program, const char* name) {
        const WebGLValue value = webgl::getUniformLocation(program, name);
        EXPECT_EQ(value.kind, WebGLValue::Kind::Integer) << name;
        return static_cast<GLint>(value.scalar);
    }

    WebGLObject* vertex_ = nullptr;
    WebGLObject* fragment_ = nullptr;
};

TEST_F(WebGLShaderCallsTest, StoredSourceIsTheRewrittenOne) {
    WebGLObject* shader = compiled(GL_FRAGMENT_SHADER, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }");
    const std::string source = webgl::getShaderSource(shader);
    EXPECT_EQ(source.rfind("#version 120\n", 0), 0u) << source;
    EXPECT_EQ(source.find("precision"), std::string::npos);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_COMPILE_STATUS).kind, WebGLValue::Kind::Boolean);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_COMPILE_STATUS).scalar, 1.0) << webgl::getShaderInfoLog(shader);
    EXPECT_EQ(webgl::getShaderParameter(shader, GL_SHADER_TYPE).scalar, double(GL_FRAGMENT_SHADER));
    EXPECT_EQ(webgl::getShaderInfoLog(shader), "");
    EXPECT_EQ(webgl::getShaderInfoLog(nullptr), "");
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));  // GL's own, for name 0, left for the script
}

TEST_F(WebGLShaderCallsTest, ProgramParametersAndActiveInformation) {
    WebGLObject* program = linked();
    ASSERT_EQ(webgl::getProgramParameter(program, GL_LINK_STATUS).scalar, 1.0) << webgl::getProgramInfoLog(program);
    EXPECT_EQ(webgl::getProgramParameter(program, GL_ATTACHED_SHADERS).scalar, 2.0);
    EXPECT_EQ(webgl::getProgramParameter(program, GL_INFO_LOG_LENGTH).kind, WebGLValue::Kind::Null);
    EXPECT_EQ(webgl::getAttribLocation(program, "a_position"), 0);
    EXPECT_EQ(webgl::getAttribLocation(program, "a_missing"), -1);
    EXPECT_EQ(webgl::getUniformLocation(program, "u_missing").kind, WebGLValue::Kind::Null);

    std::optional<webgl::WebGLActiveInfo> info;
    ASSERT_EQ(webgl::getActiveAttrib(program, 0, info), WebGLCall::Done);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "a_position");
    EXPECT_EQ(info->type, GLenum(GL_FLOAT_VEC3));
    EXPECT_EQ(info->size, 1);
    EXPECT_EQ(webgl::getActiveUniform(program, -1, info), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_FALSE(info);
    ASSERT_EQ(webgl::getActiveUniform(program, 99, info), WebGLCall::Done);
    EXPECT_FALSE(info);
    while (glGetError() != GL_NO_ERROR) {
    }

    std::vector<GLuint> shaders;
    ASSERT_EQ(webgl::getAttachedShaders(program, shaders), WebGLCall::Done);
    EXPECT_EQ(shaders.size(), 2u);
    EXPECT_NE(std::find(shaders.begin(), shaders.end(), vertex_->id), shaders.end());
    EXPECT_NE(std::find(shaders.begin(), shaders.end(), fragment_->id), shaders.end());
    EXPECT_EQ(webgl::getAttachedShaders(nullptr, shaders), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(WebGLShaderCallsTest, UniformValuesComeInTheirWebGLShapes) {
    WebGLObject* program = linked();
    webgl::useProgram(program);
    const GLint matrix = location(program, "u_matrix");
    const GLfloat values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    glUniformMatrix3fv(matrix, 1, GL_FALSE, values);
    glUniform1i(location(program, "u_texture"), 3);
    glUniform4f(location(program, "u_colour"), 0.5f, 0.25f, 1, 0);
    glUniform3i(location(program, "u_counts"), 7, -2, 5);
    glUniform2i(location(program, "u_flags"), 0, 1);

    const auto uniform = [&](const char* name) { return webgl::getUniform(program, location(program, name)); };
    const webgl::WebGLUniformValue m = uniform("u_matrix");
    ASSERT_TRUE(m.supported);
    EXPECT_EQ(m.value.kind, WebGLValue::Kind::Float32Array);
    EXPECT_EQ(m.value.floats, std::vector<float>(values, values + 9));
    const webgl::WebGLUniformValue sampler = uniform("u_texture");
    EXPECT_EQ(sampler.value.kind, WebGLValue::Kind::Integer);
    EXPECT_EQ(sampler.value.scalar, 3.0);
    EXPECT_EQ(uniform("u_colour").value.floats, (std::vector<float>{0.5f, 0.25f, 1, 0}));
    EXPECT_EQ(uniform("u_counts").value.kind, WebGLValue::Kind::Int32Array);
    EXPECT_EQ(uniform("u_counts").value.ints, (std::vector<int32_t>{7, -2, 5}));
    EXPECT_EQ(uniform("u_flags").value.kind, WebGLValue::Kind::BooleanArray);
    EXPECT_EQ(uniform("u_flags").value.ints, (std::vector<int32_t>{0, 1}));

    const webgl::WebGLUniformValue nowhere = webgl::getUniform(program, 12345);
    EXPECT_FALSE(nowhere.supported);
    EXPECT_EQ(nowhere.type, -1);
}

TEST_F(WebGLShaderCallsTest, PrecisionFormatAnswersForVertexAndFragmentShadersOnly) {
    EXPECT_TRUE(webgl::isPrecisionShaderType(GL_VERTEX_SHADER));
    EXPECT_TRUE(webgl::isPrecisionShaderType(GL_FRAGMENT_SHADER));
    EXPECT_FALSE(webgl::isPrecisionShaderType(GL_GEOMETRY_SHADER));
}

} // namespace
