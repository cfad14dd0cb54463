// "_flushCommands" against a real Mesa context: the batch draws the same
// picture as the single calls, stops where it must, and keeps GL inside the
// array it came in.
#include "render/GLStateCache.h"
#include "render/webgl/WebGLCommandBatch.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLObjectCalls.h"
#include "render/webgl/WebGLShaderCalls.h"
#include "render/webgl/WebGLStateCalls.h"
#include "render/webgl/WebGLTextureCalls.h"

#include "GLCallCounter.h"
#include "WebGLTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kestrel::renderer;
using Type = WebGLObject::Type;

// Side of the square target in pixels; a full RGBA readback is 16 * 16 * 4 = 1024 bytes.
constexpr GLsizei kSize = 16;

const char* kVertexSource =
    "attribute vec2 a_position;\n"
    "attribute vec2 a_uv;\n"
    "uniform vec2 u_offset;\n"
    "varying mediump vec2 v_uv;\n"
    "void main() { v_uv = a_uv; gl_Position = vec4(a_position + u_offset, 0.0, 1.0); }\n";
const char* kFragmentSource =
    "precision mediump float;\n"
    "uniform sampler2D u_texture;\n"
    "varying mediump vec2 v_uv;\n"
    "void main() { gl_FragColor = texture2D(u_texture, v_uv); }\n";

using webgltest::drainWebGLErrors;

// Fixture that can draw one scene in two ways. drawWithSingleCalls and drawWithBatch set the same
// state and draw the same quad, and readTarget fetches the pixels for comparison.
class WebGLCommandBatchTest : public webgltest::WebGLContextTest {
protected:
    void prepareContext() override {
        // Binds go through a cache that can skip repeats, so records left from earlier work are
        // dropped before the scene is built.
        glCacheInvalidate();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        webglReadDefaultFramebuffer();
        drainWebGLErrors();
        makeScene();
    }

    // Drops the objects after the program and drains the errors left, unchecked.
    void TearDown() override {
        webgl::useProgram(nullptr);
        dropKeptObjects();
        glCacheBindFramebuffer(GL_FRAMEBUFFER, 0);
        drainWebGLErrors();
    }

    // A 16 × 16 colour target, a half-transparent 2 × 2 texture, a quad and its program.
    void makeScene() {
        target_ = keep(webgl::createObject(Type::Texture));
        webgl::bindTexture(GL_TEXTURE_2D, target_);
        // No texels are passed: the target gets its picture from the clears and draws of the
        // tests.
        webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, {}, 0);
        framebuffer_ = keep(webgl::createObject(Type::Framebuffer));
        webgl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        webgl::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);

        texture_ = keep(webgl::createObject(Type::Texture));
        webgl::bindTexture(GL_TEXTURE_2D, texture_);
        const unsigned char texels[] = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 64, 255, 255, 0, 200};
        webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, {texels, sizeof texels}, 0);
        // The texture has one level only. GL's default minification filter wants mipmaps, and
        // without this setting the texture would be incomplete and not sample its texels.
        webgl::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        webgl::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        buffer_ = keep(webgl::createObject(Type::Buffer));
        webgl::bindBuffer(GL_ARRAY_BUFFER, buffer_);
        // Each vertex is x, y, u, v: 16 bytes, with the uv pair at byte 8. The corners are in
        // triangle strip order and span -0.5 to 0.5 in clip space, which is pixels 4 to 12 of the
        // 16 before u_offset moves them.
        const float quad[] = {-0.5f, -0.5f, 0, 0, 0.5f, -0.5f, 1, 0, -0.5f, 0.5f, 0, 1, 0.5f, 0.5f, 1, 1};
        webgl::bufferData(GL_ARRAY_BUFFER, WebGLBytes{quad, sizeof quad}, GL_STATIC_DRAW);

        program_ = keep(webgl::createObject(Type::Program));
        WebGLObject* vertex = keep(webgl::createShader(GL_VERTEX_SHADER));
        WebGLObject* fragment = keep(webgl::createShader(GL_FRAGMENT_SHADER));
        webgl::shaderSource(vertex, kVertexSource);
        webgl::shaderSource(fragment, kFragmentSource);
        webgl::compileShader(vertex);
        webgl::compileShader(fragment);
        webgl::attachShader(program_, vertex);
        webgl::attachShader(program_, fragment);
        // Attribute locations take effect at link time, so they are fixed before linkProgram. Both
        // drawing paths rely on them being 0 and 1.
        webgl::bindAttribLocation(program_, 0, "a_position");
        webgl::bindAttribLocation(program_, 1, "a_uv");
        webgl::linkProgram(program_);
        // A failed ASSERT returns from makeScene only, leaving the uniform locations at -1.
        ASSERT_EQ(webgl::getProgramParameter(program_, GL_LINK_STATUS).scalar, 1.0)
            << webgl::getProgramInfoLog(program_);
        offsetLocation_ = static_cast<GLint>(webgl::getUniformLocation(program_, "u_offset").scalar);
        samplerLocation_ = static_cast<GLint>(webgl::getUniformLocation(program_, "u_texture").scalar);
        ASSERT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));
    }

    // The reference picture. The calls and their arguments mirror the stream in drawWithBatch one
    // for one, so a change here needs the same change there.
    void drawWithSingleCalls(float offsetX) {
        webgl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        webgl::viewport(0, 0, kSize, kSize);
        webgl::clearColor(0.2f, 0.3f, 0.4f, 1.0f);
        webgl::clear(GL_COLOR_BUFFER_BIT);
        webgl::enable(GL_BLEND);
        webgl::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        webgl::useProgram(program_);
        webgl::activeTexture(GL_TEXTURE0);
        webgl::bindTexture(GL_TEXTURE_2D, texture_);
        webgl::uniformi(1, samplerLocation_, 0);
        const float offset[] = {offsetX, 0.125f};
        webgl::uniformfv(2, offsetLocation_, WebGLFloats{offset, 2});
        webgl::bindBuffer(GL_ARRAY_BUFFER, buffer_);
        webgl::enableVertexAttribArray(0);
        webgl::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, 0);
        webgl::enableVertexAttribArray(1);
        webgl::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, 8);
        ASSERT_EQ(webgl::drawArrays(GL_TRIANGLE_STRIP, 0, 4), WebGLCall::Done);
        webgl::disable(GL_BLEND);
    }

    // The same drawing as one flat array of floats: each command is an opcode followed by its
    // arguments. Uniform vectors also carry a value count, so 72, location, 2, x, y sets a vec2,
    // while 96, 1, 2, GL_FLOAT, 0, 16, 8 matches the second vertexAttribPointer call above.
    void drawWithBatch(float offsetX) {
        // Names are integers known only at run time, which a braced list of floats rejects without
        // a cast. A float holds them exactly up to 2^24.
        const auto id = [](const WebGLObject* object) { return static_cast<float>(object->id); };
        const std::vector<float> stream = {
            4, GL_FRAMEBUFFER, id(framebuffer_),
            97, 0, 0, kSize, kSize,
            15, 0.2f, 0.3f, 0.4f, 1.0f,
            14, GL_COLOR_BUFFER_BIT,
            40, GL_BLEND,
            10, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
            86, id(program_),
            0, GL_TEXTURE0,
            6, GL_TEXTURE_2D, id(texture_),
            69, float(samplerLocation_), 0,
            72, float(offsetLocation_), 2, offsetX, 0.125f,
            3, GL_ARRAY_BUFFER, id(buffer_),
            41, 0,
            96, 0, 2, GL_FLOAT, 0, 16, 0,
            41, 1,
            96, 1, 2, GL_FLOAT, 0, 16, 8,
            38, GL_TRIANGLE_STRIP, 0, 4,
            36, GL_BLEND,
        };
        ASSERT_EQ(flush(stream), WebGLCall::Done);
    }

    // The count is in floats but the array's size is in bytes: a stream of 5 floats is passed as 5
    // and 20.
    static WebGLCall flush(const std::vector<float>& stream) {
        return webgl::flushCommands(static_cast<uint32_t>(stream.size()),
                                    WebGLBytes{stream.data(), stream.size() * sizeof(float)});
    }

    // Binds the target itself, so it reads the right picture whatever framebuffer was bound
    // before. The target stays bound afterwards, and the clear that follows in the picture test
    // relies on that.
    std::vector<unsigned char> readTarget() {
        webgl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        EXPECT_EQ(webgl::readPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE,
                                    WebGLMutableBytes{pixels.data(), pixels.size()}),
                  WebGLCall::Done);
        return pixels;
    }

    // The scene's objects are registered with keep when made and released together in TearDown, so
    // tests must not drop them.
    WebGLObject* target_ = nullptr;
    WebGLObject* framebuffer_ = nullptr;
    WebGLObject* texture_ = nullptr;
    WebGLObject* buffer_ = nullptr;
    WebGLObject* program_ = nullptr;
    // GL ignores uniform writes to location -1, so these hold no usable location until makeScene
    // has linked the program.
    GLint offsetLocation_ = -1;
    GLint samplerLocation_ = -1;
};

TEST_F(WebGLCommandBatchTest, BatchAndSingleCallsDrawTheSamePicture) {
    for (float offset : {0.0f, 0.25f, -0.375f}) {
        SCOPED_TRACE(offset);
        drawWithSingleCalls(offset);
        const std::vector<unsigned char> single = readTarget();
        glCacheInvalidate();  // the batch must not ride on the cache state the single calls left
        // Wipes the first picture, so a batch that drew nothing could not pass by leaving the old
        // pixels in place.
        webgl::clearColor(0, 0, 0, 0);
        webgl::clear(GL_COLOR_BUFFER_BIT);
        drawWithBatch(offset);
        const std::vector<unsigned char> batched = readTarget();
        EXPECT_EQ(single, batched);
        EXPECT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));

        // The sprite is there: the centre is neither the clear colour nor opaque texture.
        const size_t centre = ((kSize / 2 + 1) * kSize + kSize / 2) * 4;
        // The clear colour as bytes: 0.2 * 255 = 51, 0.3 * 255 = 76.5, taken as 77, and 0.4 * 255
        // = 102. The sampled pixel is x 8, y 9, which the quad covers at all three offsets; at
        // -0.375 it spans x from 1 to 9. Only red, green and blue are compared.
        const unsigned char clearColour[] = {51, 77, 102, 255};
        EXPECT_NE(std::memcmp(&single[centre], clearColour, 3), 0);
    }
}

TEST_F(WebGLCommandBatchTest, EmptyCountRunsNothingWhateverTheArray) {
    EXPECT_EQ(webgl::flushCommands(0, WebGLBytes{}), WebGLCall::Done);
    // Starts with opcode 98, which the next test shows to be refused, so Done here means the
    // contents were not interpreted.
    const float garbage[] = {98, 2, -1};
    EXPECT_EQ(webgl::flushCommands(0, WebGLBytes{garbage, sizeof garbage}), WebGLCall::Done);
    EXPECT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGLCommandBatchTest, StopsAtABadCommandAfterRunningTheOnesBefore) {
    // One malformed command and the GL error it must raise.
    struct StopCase {
        const char* what;
        std::vector<float> bad;
        GLenum error;
        bool endsStream;  // a command cut short can only be the last one
    };
    // Counts are checked against both the stream and GL's needs: opcode 80 claims 40 values with
    // one left, opcode 95 offers one value where GL reads four, and the last clearColor has two of
    // its four arguments.
    const StopCase cases[] = {
        {"opcode 2", {2, 0, 0}, GL_INVALID_ENUM, false},
        {"opcode 98", {98}, GL_INVALID_ENUM, false},
        {"bindFramebuffer with GL_READ_FRAMEBUFFER", {4, 36008, 0}, GL_INVALID_ENUM, false},
        {"negative n", {68, 0, -3, 1, 2, 3}, GL_INVALID_VALUE, false},
        {"n past the end", {80, 0, 40, 1}, GL_INVALID_VALUE, true},
        {"vertexAttrib4fv with fewer values than GL reads", {95, 0, 1, 1}, GL_INVALID_VALUE, false},
        {"clearColor cut short", {15, 0, 1}, GL_INVALID_VALUE, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the colour that the previous case left, so the 0.5 and 0.25 checked below can
        // only come from this stream.
        webgl::clearColor(0, 0, 0, 0);
        // Set the clear colour, then the bad command, then a change that must not run.
        std::vector<float> stream = {15, 0.5f, 0.25f, 1.0f, 1.0f};
        stream.insert(stream.end(), c.bad.begin(), c.bad.end());
        // More floats would complete a command that was cut short: 15, 0, 1 followed by 15, 0
        // reads as a whole clearColor.
        if (!c.endsStream) {
            stream.insert(stream.end(), {15, 0.0f, 1.0f, 0.0f, 1.0f});
        }
        // Refused does not mean undone: the clear colour set before the bad command stays in
        // force.
        EXPECT_EQ(flush(stream), WebGLCall::Refused);
        EXPECT_EQ(webgl::getError(), c.error);
        GLfloat colour[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_FLOAT_EQ(colour[0], 0.5f);
        EXPECT_FLOAT_EQ(colour[1], 0.25f);
        // getError has already taken the expected error, so anything found here would be a second
        // one.
        EXPECT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(WebGLCommandBatchTest, RefusesCountsBeyondTheArrayOrMisalignedArrays) {
    webgl::clearColor(0, 0, 0, 0);
    // The first five floats form a valid clearColor to white, so running any of these calls would
    // show in the clear colour.
    const float stream[] = {15, 1, 1, 1, 1, 0};
    // Six floats are there; seven are claimed.
    EXPECT_EQ(webgl::flushCommands(7, WebGLBytes{stream, sizeof stream}), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    // A count of one with no array at all.
    EXPECT_EQ(webgl::flushCommands(1, WebGLBytes{}), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    // The vector's storage is aligned for floats, so starting one byte in makes the address
    // misaligned. Five floats fit in the size given, which leaves alignment as the only ground for
    // refusal.
    std::vector<unsigned char> bytes(sizeof stream + 1);
    std::memcpy(bytes.data() + 1, stream, sizeof stream);
    EXPECT_EQ(webgl::flushCommands(5, WebGLBytes{bytes.data() + 1, sizeof stream}), WebGLCall::Refused);
    EXPECT_EQ(webgl::getError(), GLenum(GL_INVALID_VALUE));
    // Starts at 1 so that a query that wrote nothing would fail the check for 0.
    GLfloat colour[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.0f);  // nothing ran
}

TEST_F(WebGLCommandBatchTest, BindFramebufferZeroBindsTheRegisteredWindowFramebuffer) {
    // Another framebuffer is bound first, so the batch has to change the binding to pass.
    webgl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    EXPECT_EQ(flush({4, GL_FRAMEBUFFER, 0}), WebGLCall::Done);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // The expected name is the registered one rather than a literal 0, since a window system may
    // draw into a framebuffer with another name.
    EXPECT_EQ(GLuint(bound), webglDefaultFramebuffer());
}

TEST_F(WebGLCommandBatchTest, WhileDownsamplingTheWindowFramebufferIsRedirected) {
    glCacheSetWindowFramebuffer(webglDefaultFramebuffer());
    // The scene's framebuffer stands in for the offscreen one, giving the redirected bind a name
    // that differs from the window's.
    glCacheSetOffscreenFramebuffer(framebuffer_->id);
    glCacheSetDownsampling(true);
    EXPECT_EQ(flush({4, GL_FRAMEBUFFER, 0}), WebGLCall::Done);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // These settings live outside the fixture and would carry over into later tests, so they are
    // reset here.
    glCacheSetDownsampling(false);
    glCacheSetOffscreenFramebuffer(0);
    EXPECT_EQ(GLuint(bound), framebuffer_->id);
}

TEST_F(WebGLCommandBatchTest, OutOfRangeArgumentsSaturate) {
    // clearStencil with 1e20 and NaN: saturated to int32 max and 0, never undefined behaviour.
    EXPECT_EQ(flush({17, 1e20f}), WebGLCall::Done);
    GLint stencil = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    // Only the bits the stencil buffer has are compared: with 8 bits the mask is 255, and int32
    // max masked by it is 255. Without stencil bits this check is skipped.
    if (bits > 0) {
        EXPECT_EQ(stencil & ((1 << bits) - 1), (1 << bits) - 1);
    }
    EXPECT_EQ(flush({17, std::numeric_limits<float>::quiet_NaN()}), WebGLCall::Done);
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencil);
    EXPECT_EQ(stencil, 0);
}

TEST_F(WebGLCommandBatchTest, IntegerUniformVectorsAreConvertedAndCountedByTheirSize) {
    // getUniform reads the values back from this program, so it must be the one in use when the
    // batch sets them.
    webgl::useProgram(program_);
    // u_offset is a vec2: three values make one vector; the command still occupies all three.
    EXPECT_EQ(flush({72, float(offsetLocation_), 3, 0.5f, 0.75f, 9, 14, GL_COLOR_BUFFER_BIT}),
              WebGLCall::Done);
    const webgl::WebGLUniformValue value = webgl::getUniform(program_, offsetLocation_);
    ASSERT_TRUE(value.supported);
    EXPECT_EQ(value.value.floats, (std::vector<float>{0.5f, 0.75f}));
    // The sampler is set through the integer vector path.
    EXPECT_EQ(flush({70, float(samplerLocation_), 1, 3.9f}), WebGLCall::Done);
    // The fraction is cut off, not rounded: 3.9 becomes 3.
    EXPECT_EQ(webgl::getUniform(program_, samplerLocation_).value.scalar, 3.0);
    EXPECT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));
}

TEST_F(WebGLCommandBatchTest, BatchedDeleteEmptiesTheWrapperId) {
    // Not registered with keep, because the test itself decides when the wrapper is dropped.
    WebGLObject* texture = webgl::createObject(Type::Texture);
    const GLuint name = texture->id;
    // GL does not count a name as a texture until it is first bound. Without this bind,
    // glIsTexture would return false even if the delete had done nothing.
    webgl::bindTexture(GL_TEXTURE_2D, texture);
    EXPECT_EQ(flush({31, float(name)}), WebGLCall::Done);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
    // The wrapper outlives the GL texture: its id becomes 0 and the table forgets the name, but
    // the object remains until dropReference.
    EXPECT_EQ(texture->id, 0u);
    EXPECT_EQ(webglTextureIds().find(name), nullptr);
    // A texture made now may reuse the name; dropping the old wrapper must not delete it.
    WebGLObject* successor = webgl::createObject(Type::Texture);
    // Bound for the same reason, so that glIsTexture can tell whether the successor is still
    // alive.
    webgl::bindTexture(GL_TEXTURE_2D, successor);
    texture->dropReference();
    EXPECT_EQ(glIsTexture(successor->id), GL_TRUE);
    successor->dropReference();
}

// The batch's draws and attribute pointer follow the single calls' rules:
// a refusal ends the batch with its error before GL reads anything.
TEST_F(WebGLCommandBatchTest, DrawsAndPointersInTheBatchFollowTheSingleCallRules) {
    webgl::useProgram(program_);
    const float quad = static_cast<float>(buffer_->id);
    // The quad buffer is 64 bytes, four vertices of 16. A fifth vertex would start at byte 64 and
    // read to 72, hence the refusal of count 5, while count 4 fits. The last case proves that the
    // same setup draws when nothing is wrong.
    const struct {
        const char* what;
        std::vector<float> setup;
        std::vector<float> command;
        GLenum error;
    } cases[] = {
        {"drawArrays past the buffer", {3, GL_ARRAY_BUFFER, quad, 41, 0, 96, 0, 2, GL_FLOAT, 0, 16, 0},
         {38, GL_TRIANGLE_STRIP, 0, 5}, GL_INVALID_OPERATION},
        {"drawArrays with an attribute without a buffer", {3, GL_ARRAY_BUFFER, 0, 41, 0, 96, 0, 2, GL_FLOAT, 0, 0, 0},
         {38, GL_TRIANGLE_STRIP, 0, 4}, GL_INVALID_OPERATION},
        {"drawElements without an element buffer", {3, GL_ARRAY_BUFFER, quad, 41, 0, 96, 0, 2, GL_FLOAT, 0, 16, 0},
         {39, GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0}, GL_INVALID_OPERATION},
        {"vertexAttribPointer at an offset without a buffer", {3, GL_ARRAY_BUFFER, 0},
         {96, 0, 2, GL_FLOAT, 0, 16, 64}, GL_INVALID_OPERATION},
        {"vertexAttribPointer with a negative offset", {3, GL_ARRAY_BUFFER, quad},
         {96, 0, 2, GL_FLOAT, 0, 16, -8}, GL_INVALID_VALUE},
        {"drawArrays that fits", {3, GL_ARRAY_BUFFER, quad, 41, 0, 96, 0, 2, GL_FLOAT, 0, 16, 0},
         {38, GL_TRIANGLE_STRIP, 0, 4}, GL_NO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        webgl::clearColor(0, 0, 0, 0);
        // The setup runs as a batch of its own and must succeed, so a refusal below belongs to the
        // command under test.
        ASSERT_EQ(flush(c.setup), WebGLCall::Done);
        std::vector<float> stream = c.command;
        stream.insert(stream.end(), {15, 0.0f, 1.0f, 0.0f, 1.0f});  // must not run after a refusal
        EXPECT_EQ(flush(stream), c.error == GL_NO_ERROR ? WebGLCall::Done : WebGLCall::Refused);
        EXPECT_EQ(webgl::getError(), c.error);
        GLfloat colour[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        // Green marks whether the trailing clearColor ran: 1 after a command that was accepted, 0
        // after a refusal.
        EXPECT_FLOAT_EQ(colour[1], c.error == GL_NO_ERROR ? 1.0f : 0.0f);
        EXPECT_EQ(drainWebGLErrors(), GLenum(GL_NO_ERROR));
        // An enabled array is context state and would otherwise reach the next case, whose setup
        // may not enable it.
        webgl::disableVertexAttribArray(0);
    }
}

TEST_F(WebGLCommandBatchTest, BindingTheCachedBufferTwiceIssuesOneGLCall) {
    // The scene has bound this buffer already. With that record kept, even the first bind could be
    // skipped and the count would be 0.
    glCacheInvalidate();
    // GLEW calls glBindBuffer through this function pointer, which is what the counter is given to
    // watch.
    GLCallCounter<&__glewBindBuffer> binds;
    const float id = static_cast<float>(buffer_->id);
    EXPECT_EQ(flush({3, GL_ARRAY_BUFFER, id, 3, GL_ARRAY_BUFFER, id}), WebGLCall::Done);
    // The first bind reaches GL and fills the cache; the second names the same buffer and is
    // skipped.
    EXPECT_EQ(binds.calls(), 1);
}

} // namespace
