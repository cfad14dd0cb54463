// The WebGL rules of the state, draw, uniform and attribute calls: a broken
// rule records its error and keeps GL from seeing the call.
#include "render/GLStateCache.h"
#include "render/webgl/WebGLBufferSizes.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLShaderCalls.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"

#include "GLCallCounter.h"
#include "WebGLTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace kestrel::renderer;
using Type = WebGLObject::Type;
using webgltest::glInteger;

// Runs the webgl:: state, draw, uniform and attribute calls against a live GL context and checks
// both what they return and what GL holds afterwards. Tests build programs and buffers through the
// fixture, then pass tables of RuleCase to expectRules, which runs them in order on the same
// context. Whatever pointer, buffer or program was set before a table is therefore what its draws
// are measured against. Several tests ask GL directly or count GL entry points, to show that a
// refused call did not get through. The base TearDown expects no recorded error, so a test must
// consume the errors it provokes.
class WebGLStateCallsTest : public webgltest::WebGLContextTest {
protected:
    // This override replaces the base version, so it has to drain the WebGL errors itself. Blend
    // function, depth range and enabled arrays are context state that outlives a single test, and
    // ARefusedCallLeavesGLStateAlone compares against exactly the values set here.
    void prepareContext() override {
        glCacheInvalidate();
        // An array left enabled by an earlier test would be measured by every draw and could turn
        // an expected GL_NO_ERROR into a refusal.
        for (GLuint i = 0; i < kCachedVertexAttribs; ++i) {
            glDisableVertexAttribArray(i);
        }
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthRange(0, 1);
        webgltest::drainWebGLErrors();
    }

    // A linked program with a vec2 attribute at 0 and a vec4 attribute at 1.
    WebGLObject* useSimpleProgram() {
        WebGLObject* program = keep(webgl::createObject(Type::Program));
        WebGLObject* vertex = keep(webgl::createShader(GL_VERTEX_SHADER));
        WebGLObject* fragment = keep(webgl::createShader(GL_FRAGMENT_SHADER));
        // The vertex shader really uses both matrices: a uniform that does not contribute to the
        // output may be dropped at link, and its location would then be -1.
        webgl::shaderSource(vertex,
                            "attribute vec2 a_position;\nattribute vec4 a_colour;\nvarying vec4 v_colour;\n"
                            "uniform mat4 u_matrix;\nuniform mat2 u_small;\n"
                            "void main() { v_colour = a_colour + vec4(u_small[0], 0.0, 0.0);"
                            " gl_Position = u_matrix * vec4(a_position, 0.0, 1.0); }\n");
        webgl::shaderSource(fragment, "precision mediump float;\nvarying vec4 v_colour;\n"
                                      "void main() { gl_FragColor = v_colour; }\n");
        webgl::compileShader(vertex);
        webgl::compileShader(fragment);
        webgl::attachShader(program, vertex);
        webgl::attachShader(program, fragment);
        // Attribute locations take effect at link time, so both bindings must come before
        // linkProgram. The tests use the indices 0 and 1 as literals.
        webgl::bindAttribLocation(program, 0, "a_position");
        webgl::bindAttribLocation(program, 1, "a_colour");
        webgl::linkProgram(program);
        webgl::useProgram(program);
        return program;
    }

    // An array buffer of the given bytes, bound.
    WebGLObject* boundBuffer(size_t bytes) {
        WebGLObject* buffer = keep(webgl::createObject(Type::Buffer));
        webgl::bindBuffer(GL_ARRAY_BUFFER, buffer);
        // Only the size matters to the callers, so the storage is allocated without contents. The
        // buffer stays bound, and the next vertexAttribPointer call captures it.
        webgl::bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), GL_STATIC_DRAW);
        return buffer;
    }
};

// One row of a rule table. The call is stored rather than made while the table is built, so it
// runs inside expectRules, after the rows before it have had their effect.
struct RuleCase {
    const char* what;
    std::function<WebGLCall()> call;
    GLenum error;  // GL_NO_ERROR: the call reaches GL
};

// Checks the return value and the recorded error of each row. A refusal must show in both, so a
// call that records an error but returns Done fails here, as does one that refuses silently.
void expectRules(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const WebGLCall result = c.call();
        EXPECT_EQ(result, c.error == GL_NO_ERROR ? WebGLCall::Done : WebGLCall::Refused);
        // Reading the error also clears it, which keeps one row's error from being seen by the
        // next row or by TearDown.
        EXPECT_EQ(webgl::getError(), c.error);
        // Errors still held by GL itself are discarded without a check. The loop is needed because
        // glGetError hands back one flag at a time.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

TEST_F(WebGLStateCallsTest, BlendDepthAndCapabilityRules) {
    // The accepted rows change real GL state, which prepareContext resets for the blend function
    // and depth range. Mixing constant colour with constant alpha is refused in either order, but
    // only within the colour pair: the same mix in the alpha pair passes. Depth range refuses near
    // greater than far, while 0.5 and 0.5 is accepted.
    expectRules({
        {"blendEquation of GL_MIN", [] { return webgl::blendEquation(GL_MIN); }, GL_INVALID_ENUM},
        {"blendEquation of GL_FUNC_SUBTRACT", [] { return webgl::blendEquation(GL_FUNC_SUBTRACT); }, GL_NO_ERROR},
        {"blendEquationSeparate with a bad alpha mode",
         [] { return webgl::blendEquationSeparate(GL_FUNC_ADD, GL_MAX); }, GL_INVALID_ENUM},
        {"blendFunc mixing constant colour and alpha",
         [] { return webgl::blendFunc(GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA); }, GL_INVALID_OPERATION},
        {"blendFunc mixing constant alpha and colour",
         [] { return webgl::blendFunc(GL_ONE_MINUS_CONSTANT_ALPHA, GL_CONSTANT_COLOR); }, GL_INVALID_OPERATION},
        {"blendFunc with two constant colours",
         [] { return webgl::blendFunc(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR); }, GL_NO_ERROR},
        {"blendFuncSeparate tests only the colour pair",
         [] { return webgl::blendFuncSeparate(GL_ONE, GL_ZERO, GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA); },
         GL_NO_ERROR},
        {"blendFuncSeparate with a mixed colour pair",
         [] { return webgl::blendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO); },
         GL_INVALID_OPERATION},
        {"depthRange with near beyond far", [] { return webgl::depthRange(1, 0); }, GL_INVALID_OPERATION},
        {"depthRange with near equal to far", [] { return webgl::depthRange(0.5f, 0.5f); }, GL_NO_ERROR},
        {"enable of GL_TEXTURE_2D", [] { return webgl::enable(GL_TEXTURE_2D); }, GL_INVALID_ENUM},
        {"enable of GL_SCISSOR_TEST", [] { return webgl::enable(GL_SCISSOR_TEST); }, GL_NO_ERROR},
    });
}

TEST_F(WebGLStateCallsTest, ARefusedCallLeavesGLStateAlone) {
    // The expected GL_ONE, GL_ZERO and 0 to 1 range come from prepareContext. Reading them from GL
    // shows that the refused values were not forwarded.
    webgl::blendFunc(GL_CONSTANT_COLOR, GL_CONSTANT_ALPHA);
    EXPECT_EQ(glInteger(GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), GL_ZERO);
    webgl::depthRange(1, 0);
    GLfloat range[2] = {};
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_FLOAT_EQ(range[0], 0.0f);
    EXPECT_FLOAT_EQ(range[1], 1.0f);
    // Both refused calls record GL_INVALID_OPERATION, yet one read has to be enough: TearDown
    // fails if a second copy of the same error is still waiting.
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_OPERATION));
    webgl::disable(GL_SCISSOR_TEST);
}

TEST_F(WebGLStateCallsTest, PointerUniformAndAttributeRules) {
    // With an array buffer bound, the pointer rows with a non-zero offset cannot be refused for
    // lack of a buffer, so their errors come from type, stride, sign or alignment.
    boundBuffer(64);
    useSimpleProgram();
    const GLint matrix = glGetUniformLocation(glInteger(GL_CURRENT_PROGRAM), "u_matrix");
    const GLint small = glGetUniformLocation(glInteger(GL_CURRENT_PROGRAM), "u_small");
    const std::vector<float> twenty(20, 0.0f);
    const std::vector<float> sixteen(16, 0.0f);
    const std::vector<float> four = {1, 0, 0, 1};
    // Offset 6 is not a multiple of the 4-byte float, and stride 3 is not a multiple of the 2-byte
    // short, but bytes accept stride 3 and offset 1. Matrix data must come in whole matrices: 20
    // values are one mat4 and 4 left over, so they are refused, while 16 pass. The transposed mat2
    // has the right 4 values and fails on the flag alone.
    expectRules({
        {"pointer of GL_INT", [] { return webgl::vertexAttribPointer(0, 2, GL_INT, GL_FALSE, 0, 0); },
         GL_INVALID_ENUM},
        {"pointer stride 256", [] { return webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 256, 0); },
         GL_INVALID_VALUE},
        {"pointer negative offset", [] { return webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, -4); },
         GL_INVALID_VALUE},
        {"float pointer at offset 6", [] { return webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, 6); },
         GL_INVALID_OPERATION},
        {"short pointer with odd stride", [] { return webgl::vertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, 3, 0); },
         GL_INVALID_OPERATION},
        {"byte pointer with odd stride", [] { return webgl::vertexAttribPointer(0, 2, GL_BYTE, GL_FALSE, 3, 1); },
         GL_NO_ERROR},
        {"matrix4 with 20 values", [&] { return webgl::uniformMatrixfv(4, matrix, GL_FALSE, {twenty.data(), 20}); },
         GL_INVALID_VALUE},
        {"matrix4 with 16 values", [&] { return webgl::uniformMatrixfv(4, matrix, GL_FALSE, {sixteen.data(), 16}); },
         GL_NO_ERROR},
        {"matrix2 transposed", [&] { return webgl::uniformMatrixfv(2, small, GL_TRUE, {four.data(), 4}); },
         GL_INVALID_VALUE},
        {"vertexAttrib4fv with three values", [&] { return webgl::vertexAttribfv(4, 1, {four.data(), 3}); },
         GL_INVALID_VALUE},
        {"vertexAttrib4fv with four values", [&] { return webgl::vertexAttribfv(4, 1, {four.data(), 4}); },
         GL_NO_ERROR},
    });
}

TEST_F(WebGLStateCallsTest, DrawArraysStaysInsideTheAttributeBuffers) {
    // Four vertices of one vec2 each, but spread 16 bytes apart: the last one
    // ends at byte 56, past the 32-byte buffer.
    expectRules({{"no program in use", [] { return webgl::drawArrays(GL_POINTS, 0, 1); }, GL_INVALID_OPERATION}});
    // The row above needs a context without a program, so it has to run before this call. The base
    // restoreContext unbinds the program after each test for the same reason.
    useSimpleProgram();
    boundBuffer(32);
    webgl::enableVertexAttribArray(0);
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, 0), WebGLCall::Done);
    // A draw needs offset + (first + count - 1) * stride + 8 bytes here. Four vertices end at 3 *
    // 8 + 8 = 32 and fit exactly; five, or two starting at 3, end at 40. The huge row would wrap
    // if first and count were added in 32 bits. A count of 0 reads nothing, so its first of 100
    // does not matter.
    expectRules({
        {"negative first", [] { return webgl::drawArrays(GL_POINTS, -1, 1); }, GL_INVALID_VALUE},
        {"four packed vertices fit", [] { return webgl::drawArrays(GL_POINTS, 0, 4); }, GL_NO_ERROR},
        {"five packed vertices do not", [] { return webgl::drawArrays(GL_POINTS, 0, 5); }, GL_INVALID_OPERATION},
        {"first plus count beyond the buffer", [] { return webgl::drawArrays(GL_POINTS, 3, 2); }, GL_INVALID_OPERATION},
        {"count 0 reaches GL", [] { return webgl::drawArrays(GL_POINTS, 100, 0); }, GL_NO_ERROR},
        {"a huge count does not overflow", [] { return webgl::drawArrays(GL_POINTS, 0x7fffffff, 0x7fffffff); },
         GL_INVALID_OPERATION},
    });
    // The same 32-byte buffer with stride 16: two vertices end at 16 + 8 = 24, four at 48 + 8 =
    // 56.
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, 0), WebGLCall::Done);
    expectRules({
        {"strided: two vertices fit", [] { return webgl::drawArrays(GL_POINTS, 0, 2); }, GL_NO_ERROR},
        {"strided: four vertices reach past", [] { return webgl::drawArrays(GL_POINTS, 0, 4); }, GL_INVALID_OPERATION},
    });
    // Stride 0 means tightly packed. A single vertex at offset 28 already ends at byte 36.
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 28), WebGLCall::Done);
    expectRules({{"an offset alone reaches past", [] { return webgl::drawArrays(GL_POINTS, 0, 1); },
                  GL_INVALID_OPERATION}});

    // An attribute on another, smaller buffer is measured against that buffer.
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    // Attribute 0 captured the 32-byte buffer when its pointer was set, so binding the large one
    // does not move it.
    WebGLObject* large = boundBuffer(4096);
    webgl::enableVertexAttribArray(1);
    ASSERT_EQ(webgl::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    // Five vertices need 80 of the 4096 bytes for attribute 1 but 40 of the 32 bytes for attribute
    // 0, so the refusal must come from the buffer that is no longer bound.
    expectRules({
        {"both buffers hold four vertices", [] { return webgl::drawArrays(GL_POINTS, 0, 4); }, GL_NO_ERROR},
        {"the small buffer holds no fifth", [] { return webgl::drawArrays(GL_POINTS, 0, 5); }, GL_INVALID_OPERATION},
    });
    // Measuring the other buffer leaves GL's binding as the cache has it.
    EXPECT_EQ(glInteger(GL_ARRAY_BUFFER_BINDING), GLint(large->id));
    EXPECT_EQ(glCacheBoundArrayBuffer(), GLint(large->id));

    // An enabled attribute with no buffer behind it would read client memory.
    webgl::enableVertexAttribArray(2);
    expectRules({{"attribute without a buffer", [] { return webgl::drawArrays(GL_POINTS, 0, 1); },
                  GL_INVALID_OPERATION}});
    // Attribute 2 is switched off again so that the next refusal can only be caused by attribute
    // 1.
    webgl::disableVertexAttribArray(2);

    // A pointer of a type GL refuses, recorded through the cache as the batch
    // does: GL kept an earlier pointer, so nothing can be measured.
    glCacheVertexAttribPointer(1, 4, 0x1234, GL_FALSE, 0, nullptr);
    // The pointer went through the cache and not through webgl::, so the error is in GL's own flag
    // and is read from there.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    expectRules({{"attribute of a type GL refused", [] { return webgl::drawArrays(GL_POINTS, 0, 1); },
                  GL_INVALID_OPERATION}});
    webgl::disableVertexAttribArray(1);
    webgl::disableVertexAttribArray(0);
}

// Draws are checked against the sizes recorded at upload, without asking GL;
// a re-upload, a deleted buffer's name handed out again and a buffer that
// native code filled itself are all measured right.
TEST_F(WebGLStateCallsTest, DrawsCheckTheSizesRecordedAtUpload) {
    useSimpleProgram();
    WebGLObject* buffer = boundBuffer(32);
    webgl::enableVertexAttribArray(0);
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    {
        // The counter is confined to this block so that it sees only these two draws, not the size
        // query that a natively filled buffer needs further down.
        GLCallCounter<&__glewGetBufferParameteriv> queries;
        expectRules({{"four vertices fit", [] { return webgl::drawArrays(GL_POINTS, 0, 4); }, GL_NO_ERROR},
                     {"five do not", [] { return webgl::drawArrays(GL_POINTS, 0, 5); }, GL_INVALID_OPERATION}});
        EXPECT_EQ(queries.calls(), 0);
    }

    const float two[4] = {};
    // The pointer is not set again after this upload. Two vec2 values fill the new 16 bytes and a
    // third is refused, so the size is looked up at draw time and not frozen when the pointer was
    // set.
    webgl::bufferData(GL_ARRAY_BUFFER, WebGLBytes{two, sizeof two}, GL_STATIC_DRAW);
    expectRules({{"after a smaller upload, two fit", [] { return webgl::drawArrays(GL_POINTS, 0, 2); }, GL_NO_ERROR},
                 {"and three do not", [] { return webgl::drawArrays(GL_POINTS, 0, 3); }, GL_INVALID_OPERATION}});

    // A deleted buffer's name may come back from GL for another buffer.
    const GLuint name = buffer->id;
    EXPECT_EQ(webgl::recordedBufferSize(name), GLint64(sizeof two));
    webgl::deleteObject(Type::Buffer, buffer);
    // -1 is the answer for a name with no recorded size. If the 16 stayed behind, it would be
    // applied to whichever buffer GL gives this name next.
    EXPECT_EQ(webgl::recordedBufferSize(name), -1);

    // One that native code filled is asked of GL.
    GLuint native = 0;
    glGenBuffers(1, &native);
    // The bind goes through the cache, but the fill on the next line is plain GL, so no size gets
    // recorded for this name. Its 8 bytes hold exactly one vec2.
    glCacheBindBuffer(GL_ARRAY_BUFFER, native);
    glBufferData(GL_ARRAY_BUFFER, 8, nullptr, GL_STATIC_DRAW);
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    expectRules({{"a natively filled buffer: one fits", [] { return webgl::drawArrays(GL_POINTS, 0, 1); },
                  GL_NO_ERROR},
                 {"and two do not", [] { return webgl::drawArrays(GL_POINTS, 0, 2); }, GL_INVALID_OPERATION}});
    webgl::disableVertexAttribArray(0);
    // This buffer has no wrapper in the fixture's list, so the test has to delete it itself.
    glCacheDeleteBuffers(1, &native);

    // A new context hands names out anew: nothing recorded survives it.
    WebGLObject* again = boundBuffer(16);
    EXPECT_EQ(webgl::recordedBufferSize(again->id), 16);
    // This call stands in for a new context: it empties the size record although the buffer still
    // exists in GL.
    webglReadDefaultFramebuffer();
    EXPECT_EQ(webgl::recordedBufferSize(again->id), -1);
}

TEST_F(WebGLStateCallsTest, DrawElementsRules) {
    useSimpleProgram();
    boundBuffer(64);
    webgl::enableVertexAttribArray(0);
    webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0);
    expectRules({{"no element buffer", [] { return webgl::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0); },
                  GL_INVALID_OPERATION}});
    // The row above must run while no element buffer is bound, because the offset would then be
    // taken as a client address.
    WebGLObject* elements = keep(webgl::createObject(Type::Buffer));
    webgl::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    const unsigned short indices[] = {0, 1, 2, 1, 2, 3};
    webgl::bufferData(GL_ELEMENT_ARRAY_BUFFER, WebGLBytes{indices, sizeof indices}, GL_STATIC_DRAW);
    // The element buffer holds 6 * 2 = 12 bytes. Three indices from offset 6 end at 12 and fit;
    // six from offset 2, or one from offset 12, end at 14. The largest index, 3, reads vertex
    // bytes 24 to 31 of the 64, so the accepted draws stay within the attribute buffer too.
    expectRules({
        {"type GL_UNSIGNED_INT", [] { return webgl::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, 0); },
         GL_INVALID_ENUM},
        {"negative count", [] { return webgl::drawElements(GL_TRIANGLES, -3, GL_UNSIGNED_SHORT, 0); },
         GL_INVALID_VALUE},
        {"odd offset", [] { return webgl::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 1); },
         GL_INVALID_OPERATION},
        {"all six indices", [] { return webgl::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0); }, GL_NO_ERROR},
        {"the last three", [] { return webgl::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 6); }, GL_NO_ERROR},
        {"past the element buffer", [] { return webgl::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 2); },
         GL_INVALID_OPERATION},
        {"offset at the end", [] { return webgl::drawElements(GL_TRIANGLES, 1, GL_UNSIGNED_SHORT, 12); },
         GL_INVALID_OPERATION},
    });
    webgl::disableVertexAttribArray(0);
}

// An enabled attribute without a buffer, or whose buffer was deleted (its
// wrapper collected while still in use), would make GL read its offset as an
// address: drawElements refuses it as drawArrays does.
TEST_F(WebGLStateCallsTest, DrawElementsReadsOnlyFromAttributeBuffers) {
    useSimpleProgram();
    boundBuffer(64);
    webgl::enableVertexAttribArray(0);
    ASSERT_EQ(webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    WebGLObject* elements = keep(webgl::createObject(Type::Buffer));
    webgl::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    const unsigned char indices[] = {0, 1, 2};
    webgl::bufferData(GL_ELEMENT_ARRAY_BUFFER, WebGLBytes{indices, sizeof indices}, GL_STATIC_DRAW);
    // The same draw is repeated through the rest of the test, so a changed result can only come
    // from the attribute state changed in between.
    const auto draw = [] { return webgl::drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, 0); };
    expectRules({{"attribute 0 on its buffer", draw, GL_NO_ERROR}});

    // Attribute 1 with no array buffer bound: a pointer at offset 0 is taken
    // (WebGL allows it), but no draw reads through it.
    webgl::bindBuffer(GL_ARRAY_BUFFER, nullptr);
    ASSERT_EQ(webgl::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, 0), WebGLCall::Done);
    webgl::enableVertexAttribArray(1);
    // The count of 0 is accepted with the same bufferless attribute still enabled, which shows
    // that the check depends on whether anything would be read.
    expectRules({{"attribute 1 without a buffer", draw, GL_INVALID_OPERATION},
                 {"a count of 0 reads nothing", [] { return webgl::drawElements(GL_TRIANGLES, 0, GL_UNSIGNED_BYTE, 0); },
                  GL_NO_ERROR}});

    // Attribute 1 on a buffer that is then deleted, and a new buffer that may
    // get the same name from GL.
    WebGLObject* doomed = boundBuffer(64);
    // With 16 bytes a vertex and offset 16, index 2 ends at 16 + 2 * 16 + 16 = 64, the last byte
    // of the buffer.
    ASSERT_EQ(webgl::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, 16), WebGLCall::Done);
    expectRules({{"attribute 1 on a buffer", draw, GL_NO_ERROR}});
    // Attribute 1 stays enabled across the deletion. The wrapper itself remains in the fixture's
    // list, and TearDown drops that reference later.
    webgl::deleteObject(Type::Buffer, doomed);
    expectRules({{"attribute 1 after its buffer was deleted", draw, GL_INVALID_OPERATION}});
    // A large buffer is bound here, so a check that used the current binding or only compared
    // names could wrongly accept the draw.
    boundBuffer(4096);
    expectRules({{"a new buffer bound is not the attribute's", draw, GL_INVALID_OPERATION}});
    webgl::disableVertexAttribArray(1);
    webgl::disableVertexAttribArray(0);
}

// WebGL has no client-side arrays: a non-zero offset without an array buffer
// is refused and the attribute keeps the pointer it had.
TEST_F(WebGLStateCallsTest, PointerWithAnOffsetNeedsAnArrayBuffer) {
    WebGLObject* buffer = boundBuffer(64);
    // Size 2 and offset 4 differ from the 4 and 16 tried below, so the queries at the end can tell
    // the kept pointer from a refused one that slipped through.
    ASSERT_EQ(webgl::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 8, 4), WebGLCall::Done);
    webgl::bindBuffer(GL_ARRAY_BUFFER, nullptr);
    expectRules({{"offset 16 without a buffer",
                  [] { return webgl::vertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 0, 16); }, GL_INVALID_OPERATION}});
    void* pointer = nullptr;
    glGetVertexAttribPointerv(1, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), 4u);
    GLint size = 0, bufferBinding = 0;
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bufferBinding);
    EXPECT_EQ(size, 2);
    // The attribute still refers to the buffer it captured, although GL_ARRAY_BUFFER itself is now
    // unbound.
    EXPECT_EQ(GLuint(bufferBinding), buffer->id);
}

// Unlike the matrix calls, which refuse 20 values for a mat4, a vector upload rounds down to whole
// vectors: 7 / 3 gives 2. TearDown confirms that the surplus value recorded no error.
TEST_F(WebGLStateCallsTest, VectorUniformsDropSurplusValues) {
    WebGLObject* program = keep(webgl::createObject(Type::Program));
    WebGLObject* vertex = keep(webgl::createShader(GL_VERTEX_SHADER));
    WebGLObject* fragment = keep(webgl::createShader(GL_FRAGMENT_SHADER));
    webgl::shaderSource(vertex, "uniform vec3 u_values[2];\n"
                                "void main() { gl_Position = vec4(u_values[0] + u_values[1], 1.0); }\n");
    webgl::shaderSource(fragment, "void main() { gl_FragColor = vec4(1.0); }\n");
    webgl::compileShader(vertex);
    webgl::compileShader(fragment);
    webgl::attachShader(program, vertex);
    webgl::attachShader(program, fragment);
    webgl::linkProgram(program);
    webgl::useProgram(program);
    const GLint location = glGetUniformLocation(program->id, "u_values");
    // The second element's location is asked for by name, since GL does not promise that it is the
    // first location plus one.
    const GLint second = glGetUniformLocation(program->id, "u_values[1]");
    const float values[] = {1, 2, 3, 4, 5, 6, 7};
    webgl::uniformfv(3, location, WebGLFloats{values, 7});  // two vectors; the seventh value is dropped
    GLfloat read[3] = {};
    glGetUniformfv(program->id, second, read);
    // The second vector starts at the fourth value, so it holds 4, 5 and 6.
    EXPECT_FLOAT_EQ(read[0], 4.0f);
    EXPECT_FLOAT_EQ(read[2], 6.0f);
}

TEST_F(WebGLStateCallsTest, TheSameBufferBoundTwiceIssuesOneGLCall) {
    WebGLObject* buffer = keep(webgl::createObject(Type::Buffer));
    // prepareContext invalidated the cache, so the first bind has to reach GL; the second is
    // answered by the cache. The counter starts after the buffer is created and sees only these
    // two binds.
    GLCallCounter<&__glewBindBuffer> binds;
    webgl::bindBuffer(GL_ARRAY_BUFFER, buffer);
    webgl::bindBuffer(GL_ARRAY_BUFFER, buffer);
    EXPECT_EQ(binds.calls(), 1);
}

} // namespace
