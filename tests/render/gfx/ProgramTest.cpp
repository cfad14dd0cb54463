// Programs against GL: compile and link failures, the recorded attributes and
// uniforms, and every uniform setter, read back from GL with glGetUniform.
#include "DeviceFixture.h"

#include "GLCallLog.h"

#include "render/gfx/NameHash.h"

#include <algorithm>
#include <cstring>

namespace kestrel::renderer::gfxtest {
namespace {

// Links small GLSL programs, looks up the uniform entries recorded at link time, and uploads raw
// bytes through applyUniform. Uploads go to the program in use, so glUseProgram has to come before
// them, while reading back names the program itself. applyUniform takes the bytes, their length,
// whether they are integers, and an element count, and it limits the count by both the uniform's
// size and the bytes given. The failure tests call link directly and look at the log, the handle
// and the shader calls.
const char* const kPlainVertex = R"(#version 120
attribute vec4 a_position;
void main() { gl_Position = a_position; }
)";

// A fragment shader that reads the uniform "u" of the given GLSL type, so
// that it stays active.
std::string fragmentUsing(const std::string& declaration, const std::string& use) {
    // The use text becomes the arguments of vec4, so it must supply one component or at least
    // four. For a vec2 it is "u, 0.0, 0.0"; a single float fills all four. A uniform that adds
    // nothing to the output may be dropped by the compiler and then not be listed.
    return "#version 120\n" + declaration + "\nvoid main() { gl_FragColor = vec4(" + use + "); }\n";
}

// Searches by the recorded name, which for an array has no "[0]". Returns null when the uniform is
// not recorded, so callers assert before using it.
const Program::Uniform* uniformNamed(const Program* program, const std::string& name) {
    for (const Program::Uniform& uniform : program->getUniforms()) {
        if (uniform.name == name) return &uniform;
    }
    return nullptr;
}

// Exactly one of floats and ints is filled. A non-empty ints selects the integer upload and the
// integer read-back.
struct SetterCase {
    const char* declaration;
    const char* use;
    GLenum type;
    std::vector<float> floats;  // the value set, as floats, or
    std::vector<int32_t> ints;  // as integers
    int floatsRead;             // components read back with glGetUniformfv (0: glGetUniformiv)
};

using ProgramTest = DeviceTest;

TEST_F(ProgramTest, EachUniformTypeIsUploadedByItsSetter) {
    // The components of a float or int vector or matrix differ from one another, so a swapped or
    // missing one is noticed. The sampler's value is a texture unit number and is uploaded like an
    // int.
    const SetterCase cases[] = {
        {"uniform float u;", "u", GL_FLOAT, {0.25f}, {}, 1},
        {"uniform vec2 u;", "u, 0.0, 0.0", GL_FLOAT_VEC2, {1, 2}, {}, 2},
        {"uniform vec3 u;", "u, 0.0", GL_FLOAT_VEC3, {1, 2, 3}, {}, 3},
        {"uniform vec4 u;", "u", GL_FLOAT_VEC4, {1, 2, 3, 4}, {}, 4},
        {"uniform mat2 u;", "u[0], u[1]", GL_FLOAT_MAT2, {1, 2, 3, 4}, {}, 4},
        {"uniform mat3 u;", "u[0], u[1].x", GL_FLOAT_MAT3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 9},
        {"uniform mat4 u;", "u[0] + u[3]", GL_FLOAT_MAT4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}, 16},
        {"uniform int u;", "float(u)", GL_INT, {}, {7}, 0},
        {"uniform ivec2 u;", "vec2(u), 0.0, 0.0", GL_INT_VEC2, {}, {7, 8}, 0},
        {"uniform ivec3 u;", "vec3(u), 0.0", GL_INT_VEC3, {}, {7, 8, 9}, 0},
        {"uniform ivec4 u;", "vec4(u)", GL_INT_VEC4, {}, {7, 8, 9, 10}, 0},
        {"uniform bool u;", "u ? 1.0 : 0.0", GL_BOOL, {}, {1}, 0},
        {"uniform bvec2 u;", "u.x ? 1.0 : 0.0", GL_BOOL_VEC2, {}, {1, 0}, 0},
        {"uniform sampler2D u;", "texture2D(u, vec2(0.5))", GL_SAMPLER_2D, {}, {3}, 0},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.declaration);
        Program* program = linkedProgram(kPlainVertex, fragmentUsing(c.declaration, c.use));
        const Program::Uniform* uniform = uniformNamed(program, "u");
        ASSERT_NE(uniform, nullptr);
        EXPECT_EQ(uniform->type, c.type);
        // A size of -1 marks a uniform that is not an array.
        EXPECT_EQ(uniform->size, -1);
        EXPECT_EQ(uniform->hash, hashName("u"));
        ASSERT_NE(uniform->setter, nullptr);

        glUseProgram(program->getHandle());
        const bool integers = !c.ints.empty();
        // The cast gives both branches one type, as an int pointer and a float pointer have none
        // in common.
        const void* value = integers ? static_cast<const void*>(c.ints.data()) : c.floats.data();
        const size_t bytes = integers ? c.ints.size() * 4 : c.floats.size() * 4;
        // GL rejects a count above 1 for a uniform that is not an array, so the 5 must be cut to
        // 1. The glGetError check at the end of the case would catch it otherwise.
        ASSERT_TRUE(uniform->applyUniform(value, bytes, integers, 5)) << "count 5 uploads one value";
        if (integers) {
            // Sixteen entries hold the largest type, a mat4, so the query cannot write past the
            // end. The -1 filler shows components that were not written.
            std::vector<GLint> read(16, -1);
            glGetUniformiv(program->getHandle(), uniform->location, read.data());
            for (size_t i = 0; i < c.ints.size(); ++i) EXPECT_EQ(read[i], c.ints[i]) << "component " << i;
        } else {
            std::vector<GLfloat> read(16, -1);
            glGetUniformfv(program->getHandle(), uniform->location, read.data());
            for (int i = 0; i < c.floatsRead; ++i) EXPECT_EQ(read[size_t(i)], c.floats[size_t(i)]) << "component " << i;
        }
        glUseProgram(0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The third argument says what the bytes hold. As a float, 2.9 is cut to 2 and not rounded to 3.
// As an integer, 3 goes through unchanged; its bits read as a float would be close to zero and be
// cut to 0.
TEST_F(ProgramTest, IntegerUniformTakesFloatsTruncatedOrIntegersAsTheyAre) {
    Program* program = linkedProgram(kPlainVertex, fragmentUsing("uniform int u;", "float(u)"));
    const Program::Uniform* uniform = uniformNamed(program, "u");
    ASSERT_NE(uniform, nullptr);
    glUseProgram(program->getHandle());
    GLint read = -1;
    const float fromFloat = 2.9f;
    ASSERT_TRUE(uniform->applyUniform(&fromFloat, 4, false, 1));
    glGetUniformiv(program->getHandle(), uniform->location, &read);
    EXPECT_EQ(read, 2);
    const int32_t fromInt = 3;
    ASSERT_TRUE(uniform->applyUniform(&fromInt, 4, true, 1));
    glGetUniformiv(program->getHandle(), uniform->location, &read);
    EXPECT_EQ(read, 3);
    glUseProgram(0);
}

TEST_F(ProgramTest, ArrayUniformsUploadAtMostTheirSize) {
    Program* program =
        linkedProgram(kPlainVertex, fragmentUsing("uniform float u[4];", "u[0] + u[1] + u[2] + u[3]"));
    const Program::Uniform* uniform = uniformNamed(program, "u");
    // GL reports an array as "u[0]", so the lookup by "u" works only because the suffix is removed
    // when the uniform is recorded.
    ASSERT_NE(uniform, nullptr) << "the array suffix is cut from the name";
    EXPECT_EQ(uniform->size, 4);
    glUseProgram(program->getHandle());
    const float six[] = {1, 2, 3, 4, 5, 6};
    // Asking for 6 elements of a 4-element array uploads 4, and asking for 2 uploads 2. The data
    // holds six floats, so the byte length is never the limit here.
    const struct {
        GLsizei count;
        GLsizei uploaded;
    } cases[] = {{6, 4}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Clears all four elements first. Without this, the values from the case with four uploads
        // would still be in elements 2 and 3 when the second case checks for zero.
        const float zeros[4] = {0, 0, 0, 0};
        uniform->applyUniform(zeros, sizeof zeros, false, 4);
        GLCallLog calls;
        ASSERT_TRUE(uniform->applyUniform(six, sizeof six, false, c.count));
        EXPECT_EQ(calls.count("glUniform1fv"), 1);
        for (GLsizei i = 0; i < 4; ++i) {
            GLfloat read = -1;
            // Each element is looked up by name, so the check does not depend on how GL numbers
            // the locations inside an array.
            glGetUniformfv(program->getHandle(), glGetUniformLocation(program->getHandle(),
                                                                      ("u[" + std::to_string(i) + "]").c_str()),
                           &read);
            EXPECT_EQ(read, i < c.uploaded ? six[i] : 0.0f) << "element " << i;
        }
    }
    glUseProgram(0);
}

TEST_F(ProgramTest, UniformNeverReadsPastTheBytesItHolds) {
    Program* program = linkedProgram(kPlainVertex, fragmentUsing("uniform vec4 u[3];", "u[0] + u[1] + u[2]"));
    const Program::Uniform* uniform = uniformNamed(program, "u");
    ASSERT_NE(uniform, nullptr);
    glUseProgram(program->getHandle());
    // 32 bytes, which is two vec4 elements of 16 bytes each.
    const float two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GLCallLog calls;
    // Three elements asked for, two held: two uploaded.
    ASSERT_TRUE(uniform->applyUniform(two, sizeof two, false, 3));
    GLfloat read[4] = {};
    glGetUniformfv(program->getHandle(), glGetUniformLocation(program->getHandle(), "u[1]"), read);
    // The last component of the second element, and so the last float that was held.
    EXPECT_EQ(read[3], 8.0f);
    // Fewer bytes than one element: nothing reaches GL.
    calls.clear();
    // 12 bytes are less than the 16 of one vec4. The result is false, and no GL call is made with
    // a count of 0.
    EXPECT_FALSE(uniform->applyUniform(two, 12, false, 1));
    EXPECT_EQ(calls.total(), 0) << calls.sequence();
    glUseProgram(0);
}

TEST_F(ProgramTest, LinkRecordsAttributesAndUniformsByNameHash) {
    Program* program = texturedProgram();
    std::vector<std::string> attributes;
    for (const Program::Attribute& attribute : program->getAttributes()) {
        attributes.push_back(attribute.name);
        EXPECT_EQ(attribute.hash, hashName(attribute.name));
        EXPECT_EQ(attribute.location, glGetAttribLocation(program->getHandle(), attribute.name.c_str()));
    }
    // GL lists active attributes in an order of its own, so the names are sorted before comparing.
    std::sort(attributes.begin(), attributes.end());
    EXPECT_EQ(attributes, (std::vector<std::string>{"a_color", "a_position", "a_uv0"}));
    ASSERT_NE(uniformNamed(program, "u_texture"), nullptr);
    EXPECT_EQ(uniformNamed(program, "u_texture")->type, GLenum(GL_SAMPLER_2D));
    EXPECT_NE(uniformNamed(program, "u_tint"), nullptr);
    EXPECT_NE(uniformNamed(program, "u_depth"), nullptr);
    EXPECT_NE(program->getHandle(), 0u);
}

// A type with no setter still appears in the list, with a null setter. applyUniform has to check
// for that and return false, as calling through the null pointer would crash.
TEST_F(ProgramTest, UniformOfATypeWithoutSetterIsRecordedAndNeverCalled) {
    Program* program = linkedProgram(kPlainVertex, fragmentUsing("uniform sampler2DShadow u;",
                                                                  "shadow2D(u, vec3(0.5)).r"));
    const Program::Uniform* uniform = uniformNamed(program, "u");
    ASSERT_NE(uniform, nullptr);
    EXPECT_EQ(uniform->setter, nullptr);
    const int32_t unit = 0;
    EXPECT_FALSE(uniform->applyUniform(&unit, 4, true, 1));
}

TEST_F(ProgramTest, FailedCompileIsLoggedLeavesTheProgramUnlinkedAndARetryStartsAgain) {
    auto* program = keep(new Program());
    // Takes the sources without compiling them. Both shaders are created inside link, so a log
    // started after this line sees them.
    program->init(device, kPlainVertex, "#version 120\nvoid main() { this is not glsl }\n");
    GLCallLog calls;
    program->link();
    EXPECT_FALSE(program->isLinked());
    EXPECT_EQ(program->getHandle(), 0u);
    EXPECT_TRUE(logs->contains("E/renderer (86): ERROR: Failed to compile shader:\n#version 120\nvoid main() { this is not glsl }"))
        << logs->text();
    EXPECT_TRUE(logs->contains("E/renderer (89): ")) << logs->text();
    EXPECT_EQ(calls.count("glCreateShader"), 2);
    EXPECT_EQ(calls.count("glDeleteShader"), 2) << "the compiled vertex shader and the failed one";
    // A failed shader stops the link before a program object is created, which is why the handle
    // stays 0.
    EXPECT_EQ(calls.count("glCreateProgram"), 0);

    calls.clear();
    // The failure is not remembered: both shaders are created again and not reused, even though
    // the vertex shader compiled the first time.
    program->link();
    EXPECT_EQ(calls.count("glCreateShader"), 2) << "a second link tries again";
}

TEST_F(ProgramTest, FailedLinkIsLoggedAndLeavesNoHandle) {
    auto* program = keep(new Program());
    // One uniform name with two types in the two stages cannot link.
    program->init(device, "#version 120\nuniform float u;\nvoid main() { gl_Position = vec4(u); }\n",
                  "#version 120\nuniform vec4 u;\nvoid main() { gl_FragColor = u; }\n");
    // Each stage compiles by itself and the clash only shows when they are joined. A program
    // object exists by then, so it has to be given up for the handle to be 0.
    program->link();
    EXPECT_FALSE(program->isLinked());
    EXPECT_TRUE(logs->contains("E/renderer (293): ERROR: Failed to link program: ")) << logs->text();
    EXPECT_TRUE(logs->contains("E/renderer (295): ")) << logs->text();
    EXPECT_EQ(program->getHandle(), 0u);
}

TEST_F(ProgramTest, ProgramsTakeConsecutiveIds) {
    auto* first = keep(new Program());
    auto* second = keep(new Program());
    // Neither program is linked, so it does not matter that the vertex source stands in for the
    // fragment one. The ids are there before any link.
    first->init(device, kPlainVertex, kPlainVertex);
    second->init(device, kPlainVertex, kPlainVertex);
    EXPECT_EQ(second->getID(), first->getID() + 1);
    EXPECT_FALSE(second->isLinked());
}

} // namespace
} // namespace kestrel::renderer::gfxtest
