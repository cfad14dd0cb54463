// getParameter, the extension list and the vertex-attribute queries.
#include "core/Log.h"
#include "render/GLStateCache.h"
#include "render/webgl/WebGLExtensions.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLQueries.h"
#include "render/webgl/WebGLShaderCalls.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"

#include "HiddenGLWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kestrel::renderer;
using Kind = WebGLValue::Kind;
using Names = std::vector<std::string>;

// Needs no GL context, since the list is built from the text and the flags passed in.
TEST(WebGLExtensionListTest, SplitsRenamesAndAddsTheConfigurationNames) {
    struct ListCase {
        const char* what;
        const char* text;
        // Three flags that append, in this order, OES_texture_float, WEBGL_compressed_texture_etc
        // and OES_standard_derivatives.
        WebGLConfigurationExtensions configuration;
        Names names;
    };
    // A text with commas is split at the commas alone, so "GL_A, GL_B" gives "GL_A" and " GL_B"
    // with its leading space. Otherwise single spaces split it, and a trailing one adds no empty
    // name.
    const ListCase cases[] = {
        {"spaces with a trailing one", "GL_A GL_EXT_texture_compression_s3tc GL_C ", {},
         {"GL_A", "WEBGL_compressed_texture_s3tc", "GL_C"}},
        {"comma and space keep the space", "GL_A, GL_B, GL_C", {}, {"GL_A", " GL_B", " GL_C"}},
        {"the other two renames", "GL_OES_compressed_ETC1_RGB8_texture GL_IMG_texture_compression_pvrtc", {},
         {"WEBGL_compressed_texture_etc1", "WEBGL_compressed_texture_pvrtc"}},
        {"empty text gives one empty name", "", {}, {""}},
        {"configuration names follow in order", "GL_A", {true, true, true},
         {"GL_A", "OES_texture_float", "WEBGL_compressed_texture_etc", "OES_standard_derivatives"}},
        {"only the reported ones", "GL_A", {false, false, true}, {"GL_A", "OES_standard_derivatives"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(webglExtensionList(c.text, c.configuration), c.names);
    }
}

// Starts each test with no current program and no pending error, and demands the same emptiness of
// errors at the end.
class WebGLQueriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string* error = hiddenGLWindowError();
        ASSERT_EQ(error, nullptr) << *error;
        // The tests mix webgl calls with direct glUseProgram calls, so nothing cached from earlier
        // work may be taken for the current state.
        glCacheInvalidate();
        glUseProgram(0);
        while (webgl::getError() != GL_NO_ERROR) {
        }
    }

    void TearDown() override {
        // One test installs a sink that refers to a string local to its body. That string is gone
        // by now, so the sink is removed before anything else happens here.
        kestrel::setLogSink(nullptr);
        glUseProgram(0);
        EXPECT_EQ(webgl::getError(), GLenum(GL_NO_ERROR));
    }
};

// Sets a few states to values unlike the defaults, then checks first the kind of each answer and
// after that its contents.
TEST_F(WebGLQueriesTest, ParametersComeInTheirWebGLTypes) {
    webgl::viewport(0, 0, 800, 600);
    webgl::clearColor(0.25f, 0.5f, 0.75f, 1);
    webgl::colorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    webgl::enable(GL_BLEND);
    // Sets only bits 4 to 7, so the answer 240 can't be confused with the default mask of all
    // ones.
    webgl::stencilMask(0xf0u);
    webgl::pixelStorei(webgl::kUnpackFlipYWebGL, 1);

    struct ParameterCase {
        GLenum pname;
        Kind kind;
    };
    // GL_CURRENT_PROGRAM is Null because SetUp left program 0 in use, whereas GL_PACK_ALIGNMENT is
    // Null because getParameter has no answer for that name.
    const ParameterCase kinds[] = {
        {GL_BLEND, Kind::Boolean},           {GL_DEPTH_FUNC, Kind::Integer},
        {GL_STENCIL_WRITEMASK, Kind::UnsignedInteger}, {GL_LINE_WIDTH, Kind::Number},
        {GL_DEPTH_RANGE, Kind::Float32Array}, {GL_COLOR_CLEAR_VALUE, Kind::Float32Array},
        {GL_VIEWPORT, Kind::Int32Array},      {GL_MAX_VIEWPORT_DIMS, Kind::Int32Array},
        {GL_COLOR_WRITEMASK, Kind::BooleanArray}, {GL_COMPRESSED_TEXTURE_FORMATS, Kind::Float32Array},
        {GL_VERSION, Kind::String},           {GL_MAX_VARYING_VECTORS, Kind::Integer},
        {GL_CURRENT_PROGRAM, Kind::Null},     {GL_PACK_ALIGNMENT, Kind::Null},
        {webgl::kUnpackFlipYWebGL, Kind::Boolean},
    };
    for (const ParameterCase& c : kinds) {
        SCOPED_TRACE(c.pname);
        EXPECT_EQ(webgl::getParameter(c.pname).kind, c.kind);
    }
    EXPECT_EQ(webgl::getParameter(GL_VIEWPORT).ints, (std::vector<int32_t>{0, 0, 800, 600}));
    EXPECT_EQ(webgl::getParameter(GL_COLOR_CLEAR_VALUE).floats, (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    // A BooleanArray keeps its elements in ints as 0 or 1; it has no storage of its own here.
    EXPECT_EQ(webgl::getParameter(GL_COLOR_WRITEMASK).ints, (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(webgl::getParameter(GL_DEPTH_RANGE).floats.size(), 2u);
    // The kind is still Float32Array, so a script gets an empty array and not null.
    EXPECT_EQ(webgl::getParameter(GL_COMPRESSED_TEXTURE_FORMATS).floats.size(), 0u);
    // Single answers of Boolean, integer and number kinds all arrive in scalar, a double, which
    // holds any 32-bit integer exactly.
    EXPECT_EQ(webgl::getParameter(GL_BLEND).scalar, 1.0);
    EXPECT_EQ(webgl::getParameter(GL_STENCIL_WRITEMASK).scalar, double(0xf0u));
    EXPECT_EQ(webgl::getParameter(GL_MAX_VARYING_VECTORS).scalar, 8.0);
    EXPECT_EQ(webgl::getParameter(webgl::kUnpackFlipYWebGL).scalar, 1.0);
    // This flag is not set in the test, so it must read as off even though the flip flag next to
    // it is on.
    EXPECT_EQ(webgl::getParameter(webgl::kUnpackPremultiplyAlphaWebGL).scalar, 0.0);
    EXPECT_EQ(webgl::getParameter(GL_VERSION).text, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    GLint components = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &components);
    // The answer counts vectors where GL counts components, four to a vector: 4096 components give
    // 1024.
    EXPECT_EQ(webgl::getParameter(0x8DFB).scalar, double(components / 4));

    // These settings belong to the shared context and TearDown doesn't reset them, so they are put
    // back here for the tests that follow.
    webgl::disable(GL_BLEND);
    webgl::stencilMask(0xffffffffu);
    webgl::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    webgl::pixelStorei(webgl::kUnpackFlipYWebGL, 0);
}

TEST_F(WebGLQueriesTest, AnUnknownNameGivesNullAndADebugLine) {
    std::string log;
    // The lambda holds a reference to the local string, which is sound only because TearDown takes
    // the sink away.
    kestrel::setLogSink([&log](std::string_view piece) { log.append(piece); });
    EXPECT_EQ(webgl::getParameter(GL_PACK_ALIGNMENT).kind, Kind::Null);
    // The name is logged in lower-case hex without padding, so GL_PACK_ALIGNMENT, 0x0D05, appears
    // as 0xd05.
    EXPECT_NE(log.find("glGetIntegerv: pname: 0xd05"), std::string::npos) << log;
}

// Tells three cases apart: a name with a wrapper gives that wrapper, a name without one gives
// Undefined, and name 0 gives Null.
TEST_F(WebGLQueriesTest, BindingNamesGiveTheirWrapperNullOrUndefined) {
    WebGLObject* program = webgl::createObject(WebGLObject::Type::Program);
    WebGLObject* vertex = webgl::createShader(GL_VERTEX_SHADER);
    webgl::shaderSource(vertex, "void main() { gl_Position = vec4(0.0); }");
    webgl::compileShader(vertex);
    webgl::attachShader(program, vertex);
    webgl::linkProgram(program);
    webgl::useProgram(program);
    const WebGLValue current = webgl::getParameter(GL_CURRENT_PROGRAM);
    EXPECT_EQ(current.kind, Kind::Wrapper);
    // Must be the very same wrapper, not a new one for the same name, so that a script sees one
    // identity per object.
    EXPECT_EQ(current.object, program);

    // A program the WebGL bindings did not make.
    const GLuint foreign = glCreateProgram();
    // Reuses the shader compiled above, as GL lets one shader be attached to several programs.
    glAttachShader(foreign, vertex->id);
    glLinkProgram(foreign);
    glUseProgram(foreign);
    EXPECT_EQ(webgl::getParameter(GL_CURRENT_PROGRAM).kind, Kind::Undefined);
    // GL puts off deleting a program while it is current, so it is taken out of use first.
    glUseProgram(0);
    glDeleteProgram(foreign);
    program->dropReference();
    vertex->dropReference();
}

TEST_F(WebGLQueriesTest, VertexAttributeQueries) {
    // Index 1: the compatibility profile refuses the current value of attribute 0.
    webgl::vertexAttribf(4, 1, 1, 2, 3, 4);
    const WebGLValue current = webgl::getVertexAttrib(1, GL_CURRENT_VERTEX_ATTRIB);
    EXPECT_EQ(current.kind, Kind::Float32Array);
    EXPECT_EQ(current.floats, (std::vector<float>{1, 2, 3, 4}));

    WebGLObject* buffer = webgl::createObject(WebGLObject::Type::Buffer);
    // Must come before vertexAttribPointer, because GL ties the attribute to whatever buffer is
    // bound at that call.
    webgl::bindBuffer(GL_ARRAY_BUFFER, buffer);
    webgl::bufferData(GL_ARRAY_BUFFER, 64, GL_STATIC_DRAW);
    // Size 2, stride 16 and offset 12 all differ, so an answer taken from the wrong field would be
    // noticed.
    webgl::vertexAttribPointer(3, 2, GL_FLOAT, GL_TRUE, 16, 12);
    webgl::enableVertexAttribArray(3);
    const WebGLValue binding = webgl::getVertexAttrib(3, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING);
    EXPECT_EQ(binding.kind, Kind::Wrapper);
    EXPECT_EQ(binding.object, buffer);
    EXPECT_EQ(webgl::getVertexAttrib(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED).kind, Kind::Boolean);
    EXPECT_EQ(webgl::getVertexAttrib(3, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED).scalar, 1.0);
    EXPECT_EQ(webgl::getVertexAttrib(3, GL_VERTEX_ATTRIB_ARRAY_STRIDE).scalar, 16.0);
    EXPECT_EQ(webgl::getVertexAttribOffset(3, GL_VERTEX_ATTRIB_ARRAY_POINTER).scalar, 12.0);
    // The offset query answers for the pointer name alone; another name gives Undefined, not the
    // Null used elsewhere.
    EXPECT_EQ(webgl::getVertexAttribOffset(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED).kind, Kind::Undefined);
    // Attribute 5 was given no pointer, so it has no buffer and answers Null.
    EXPECT_EQ(webgl::getVertexAttrib(5, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING).kind, Kind::Null);
    webgl::disableVertexAttribArray(3);
    buffer->dropReference();
}

// The current values come from what the bindings set, attribute 0 included,
// with the components a shorter form leaves out filled as GL does.
TEST_F(WebGLQueriesTest, CurrentVertexAttributeValuesOfEveryForm) {
    // Returns the floats after checking the kind, so each comparison below also covers the type of
    // the answer.
    const auto current = [](GLuint index) {
        const WebGLValue value = webgl::getVertexAttrib(index, GL_CURRENT_VERTEX_ATTRIB);
        EXPECT_EQ(value.kind, Kind::Float32Array);
        return value.floats;
    };
    using Floats = std::vector<float>;
    webgl::vertexAttribf(4, 0, 1, 2, 3, 4);
    EXPECT_EQ(current(0), (Floats{1, 2, 3, 4}));
    // A one-component call must ignore the three nines: y and z become 0 and w becomes 1, wiping
    // the 2, 3 and 4 set before.
    webgl::vertexAttribf(1, 0, 5, 9, 9, 9);
    EXPECT_EQ(current(0), (Floats{5, 0, 0, 1}));
    webgl::vertexAttribf(3, 2, 6, 7, 8, 9);
    EXPECT_EQ(current(2), (Floats{6, 7, 8, 1}));
    const float pair[] = {-1, 0.5f, 99};
    // Three values for a two-component form are accepted and the surplus 99 is dropped, while the
    // four-component call below has one too few and is refused.
    EXPECT_EQ(webgl::vertexAttribfv(2, 4, WebGLFloats{pair, 3}), WebGLCall::Done);
    EXPECT_EQ(current(4), (Floats{-1, 0.5f, 0, 1}));
    EXPECT_EQ(webgl::vertexAttribfv(4, 4, WebGLFloats{pair, 3}), WebGLCall::Refused) << "too few values";
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(current(4), (Floats{-1, 0.5f, 0, 1})) << "a refused call changes nothing";
    // Asks GL directly, since the queries above include attribute 0, which the compatibility
    // profile would refuse to answer.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "answering raised a GL error";

    // An index GL does not have is left to GL, which refuses it.
    GLint attributes = 0;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    // Valid indices end one below the limit, so the limit itself is the first bad one: with 16
    // attributes that is index 16.
    webgl::vertexAttribf(4, static_cast<GLuint>(attributes), 1, 1, 1, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    // The query yields four zeros and not the usual 0, 0, 0, 1, and it raises its own error, which
    // has to be read before TearDown looks.
    EXPECT_EQ(current(static_cast<GLuint>(attributes)), (Floats{0, 0, 0, 0}));
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
    // Puts attribute 0 back to GL's initial value, as current values outlive the test.
    webgl::vertexAttribf(4, 0, 0, 0, 0, 1);
}

TEST_F(WebGLQueriesTest, SupportedExtensionsStartWithGLsOwnList) {
    // Only the third flag is on, so its name must be the last in the list.
    const Names names = webgl::getSupportedExtensions({false, false, true});
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "OES_standard_derivatives");
    // GL returns all extensions as one string only outside the core profile, which the hidden
    // window's compatibility context allows.
    const std::string glText = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It relies on GL's first extension not being one of the renamed ones.
    EXPECT_EQ(glText.rfind(names.front(), 0), 0u);
}

} // namespace
