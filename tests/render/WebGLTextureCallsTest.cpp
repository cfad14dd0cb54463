// Texture uploads, pixel reads, buffer data and framebuffers against a real
// Mesa context: the bytes GL receives, and the size checks that keep GL inside
// the script's array.
#include "render/GLStateCache.h"
#include "render/webgl/WebGLContextState.h"
#include "render/webgl/WebGLObjectCalls.h"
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
using Bytes = std::vector<unsigned char>;
using webgl::kUnpackFlipYWebGL;
using webgl::kUnpackPremultiplyAlphaWebGL;
using webgltest::glInteger;

// Sends pixels, buffer data and framebuffer attachments through the webgl:: calls and checks the
// bytes, sizes and names that GL then reports. Each test starts with a fresh texture bound, which
// uploads go to unless boundTarget replaces the binding with its own colour texture and
// framebuffer. Rule tables run in order on one context, so later rows and the checks after a table
// may depend on the last call that was accepted. Pixel store settings persist in the context and
// decide how many bytes a row takes, so the fixture sets them before a test and clears the WebGL
// flags after it.
class WebGLTextureCallsTest : public webgltest::WebGLContextTest {
protected:
    void prepareContext() override {
        glCacheInvalidate();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // This also empties the recorded buffer sizes, as the state call tests show, so it runs
        // before a test uploads anything.
        webglReadDefaultFramebuffer();
        // The byte counts in the readPixels tests assume rows padded to 4.
        // TextureParameterAndPixelStoreRules leaves the pack alignment at 1, so it has to be put
        // back here.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Old errors are drained before the texture is made, so that an error from creating or
        // binding it is still there for TearDown to find.
        webgltest::drainWebGLErrors();
        texture_ = keep(webgl::createObject(Type::Texture));
        webgl::bindTexture(GL_TEXTURE_2D, texture_);
    }

    // Left on, the flip and premultiply flags would alter the uploads of later tests. This
    // replaces the base version, which unbinds the program; no test here uses one. The framebuffer
    // is unbound before TearDown drops the objects attached to it.
    void restoreContext() override {
        webgl::pixelStorei(kUnpackFlipYWebGL, 0);
        webgl::pixelStorei(kUnpackPremultiplyAlphaWebGL, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The bound 2D texture's level 0, read back tightly packed.
    static Bytes textureBytes(GLenum format, size_t bytes) {
        // Alignment 1 removes row padding from the result. glGetTexImage is not told the size of
        // the array, so the caller's byte count must cover the whole level: 16 for 2 × 2 RGBA.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        Bytes out(bytes);
        glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }

    // An FBO over a new RGBA texture of the given size, bound.
    WebGLObject* boundTarget(GLsizei width, GLsizei height) {
        WebGLObject* colour = keep(webgl::createObject(Type::Texture));
        webgl::bindTexture(GL_TEXTURE_2D, colour);
        // The empty array allocates storage without uploading pixels. The colour texture stays
        // bound afterwards in place of texture_.
        webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, {}, 0);
        WebGLObject* framebuffer = keep(webgl::createObject(Type::Framebuffer));
        webgl::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        webgl::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        return framebuffer;
    }

    // The fixture's kept list holds the reference to this texture; the pointer is set anew for
    // each test.
    WebGLObject* texture_ = nullptr;
};

// One row of a rule table; GL_NO_ERROR means the call is expected to return Done.
struct RuleCase {
    const char* what;
    std::function<WebGLCall()> call;
    GLenum error;
};

// The call is made before its error is read, and reading clears the error, so rows cannot see each
// other's errors. What GL itself still reports is thrown away.
void expectRules(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.error == GL_NO_ERROR ? WebGLCall::Done : WebGLCall::Refused);
        EXPECT_EQ(webgl::getError(), c.error);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

TEST_F(WebGLTextureCallsTest, ClearThenReadPixels) {
    boundTarget(4, 4);
    webgl::viewport(0, 0, 4, 4);
    webgl::clearColor(1.0f, 0.5f, 0.0f, 1.0f);
    webgl::clear(GL_COLOR_BUFFER_BIT);
    // The fill value 7 differs from each expected channel, so bytes that were not written fail the
    // test. Rows of 4 * 4 = 16 bytes need no padding at alignment 4, which makes 64 bytes in all.
    Bytes pixels(4 * 4 * 4, 7);
    ASSERT_EQ(webgl::readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, {pixels.data(), pixels.size()}), WebGLCall::Done);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 255);
        // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
        EXPECT_NEAR(pixels[i + 1], 128, 1);
        EXPECT_EQ(pixels[i + 2], 0);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

TEST_F(WebGLTextureCallsTest, ReadPixelsRefusesArraysShorterThanTheRowsGLWrites) {
    boundTarget(3, 2);
    // The array really has 64 bytes while the rows claim 18 or 21, so a call that wrote too much
    // would change the 0xAB marks instead of running off the end.
    Bytes pixels(64, 0xAB);
    // RGB rows of 9 bytes are padded to 12 under GL_PACK_ALIGNMENT 4: 21 bytes in all.
    expectRules({
        {"RGB 3 × 2 in 18 bytes", [&] { return webgl::readPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, {pixels.data(), 18}); },
         GL_INVALID_OPERATION},
        {"RGB 3 × 2 in 21 bytes", [&] { return webgl::readPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, {pixels.data(), 21}); },
         GL_NO_ERROR},
        {"no array", [&] { return webgl::readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, {}); }, GL_INVALID_OPERATION},
        {"negative width", [&] { return webgl::readPixels(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, {pixels.data(), 64}); },
         GL_INVALID_VALUE},
        {"format GL_LUMINANCE", [&] { return webgl::readPixels(0, 0, 1, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, {pixels.data(), 64}); },
         GL_INVALID_ENUM},
        {"a type whose size is unknown", [&] { return webgl::readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, {pixels.data(), 64}); },
         GL_INVALID_OPERATION},
    });
    // Nothing was written past the 21 bytes.
    for (size_t i = 21; i < pixels.size(); ++i) {
        // The last row is not padded: 12 + 9 = 21. Writing it out to a full 12 bytes would already
        // show at index 21.
        ASSERT_EQ(pixels[i], 0xAB) << i;
    }
}

TEST_F(WebGLTextureCallsTest, UploadWithFlipAndPremultiplyReadsBackTheExpectedBytesAndLeavesTheArray) {
    // Two rows of two RGBA pixels.
    const Bytes source = {255, 128, 1, 128, 10, 20, 30, 255, /* row 1 */ 200, 100, 50, 0, 0, 0, 255, 64};
    // The upload gets this copy, so it can be compared with the untouched source afterwards.
    Bytes script = source;
    webgl::pixelStorei(kUnpackFlipYWebGL, 1);
    webgl::pixelStorei(kUnpackPremultiplyAlphaWebGL, 1);
    ASSERT_EQ(webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                {script.data(), script.size()}, 0),
              WebGLCall::Done);
    // The rows have changed places and each colour is scaled by alpha / 255. For the first source
    // pixel, 255 at alpha 128 gives 128, 128 gives 64.25 and is expected as 65, and 1 gives 0.50
    // and is expected as 1, so fractions go up here. Alpha 0 clears the colour, and alpha 255
    // leaves 10, 20, 30 as they were.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 64, 64, /* row 1 */ 128, 65, 1, 128, 10, 20, 30, 255};
    EXPECT_EQ(textureBytes(GL_RGBA, 16), expected);
    EXPECT_EQ(script, source);  // the flags worked on a copy
}

TEST_F(WebGLTextureCallsTest, FlipOfPackedPixelsUsesTheirTwoByteRows) {
    // RGBA 4444, 2 × 2: rows of 4 bytes. Flipping them must not treat them as 8-byte RGBA rows.
    const Bytes pixels = {0x11, 0x22, 0x33, 0x44, /* row 1 */ 0x55, 0x66, 0x77, 0x88};
    webgl::pixelStorei(kUnpackFlipYWebGL, 1);
    ASSERT_EQ(webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4,
                                {pixels.data(), pixels.size()}, 0),
              WebGLCall::Done);
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 4);  // 4-byte rows, not 8
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Bytes read(8);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, read.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Whole 4-byte rows are swapped while the bytes inside each pixel keep their order. Reading in
    // the same packed type returns the 4-bit channels unchanged, so the new order can only come
    // from the flip.
    EXPECT_EQ(read, (Bytes{0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));
}

TEST_F(WebGLTextureCallsTest, UploadRulesAndSizeChecks) {
    const Bytes pixels(64, 9);
    // The length is passed apart from the 64-byte vector so that a row can claim fewer bytes than
    // really exist. An alignment of 0 asks for the automatic choice.
    const auto upload = [&](GLint internalformat, GLsizei width, GLsizei height, GLenum format, GLenum type,
                            size_t length, GLuint alignment) {
        return webgl::texImage2D(GL_TEXTURE_2D, 0, internalformat, width, height, 0, format, type,
                                 {pixels.data(), length}, alignment);
    };
    // An RGB row of 3 pixels is 9 bytes. Tightly packed, two rows take 18; under alignment 4 the
    // first is padded to 12 and the total is 12 + 9 = 21. LUMINANCE_ALPHA has 2 bytes a pixel, so
    // 4 × 4 needs 32, and the packed 5551 type also has 2, so 2 × 2 needs 8 and 7 are refused.
    expectRules({
        {"RGB 3 × 2 in 18 bytes, automatic alignment 1", [&] { return upload(GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 18, 0); },
         GL_NO_ERROR},
        {"RGB 3 × 2 in 17 bytes", [&] { return upload(GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 17, 0); },
         GL_INVALID_OPERATION},
        {"RGB 3 × 2 in 18 bytes under alignment 4 (rows padded to 12)",
         [&] { return upload(GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 18, 4); }, GL_INVALID_OPERATION},
        {"RGB 3 × 2 in 21 bytes under alignment 4", [&] { return upload(GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 21, 4); },
         GL_NO_ERROR},
        {"alignment 3", [&] { return upload(GL_RGB, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 64, 3); }, GL_INVALID_VALUE},
        {"LUMINANCE_ALPHA 4 × 4 in 32 bytes",
         [&] { return upload(GL_LUMINANCE_ALPHA, 4, 4, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 32, 0); }, GL_NO_ERROR},
        {"LUMINANCE_ALPHA 4 × 4 in 16 bytes",
         [&] { return upload(GL_LUMINANCE_ALPHA, 4, 4, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, 0); },
         GL_INVALID_OPERATION},
        {"RGBA 5551 2 × 2 in 7 bytes",
         [&] { return upload(GL_RGBA, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 7, 0); }, GL_INVALID_OPERATION},
        {"RGB with a 4444 type", [&] { return upload(GL_RGB, 2, 2, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 64, 0); },
         GL_INVALID_OPERATION},
        {"internal format RGBA for RGB data", [&] { return upload(GL_RGBA, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, 64, 0); },
         GL_INVALID_OPERATION},
        {"type GL_FLOAT", [&] { return upload(GL_RGBA, 2, 2, GL_RGBA, GL_FLOAT, 64, 0); }, GL_INVALID_ENUM},
        {"format GL_DEPTH_COMPONENT",
         [&] { return upload(GL_DEPTH_COMPONENT, 2, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 64, 0); }, GL_INVALID_ENUM},
        {"no pixels allocates", [&] {
             // An empty array is not treated as one that is too short: it allocates. The sub-image
             // rows below need this 8 × 8 storage, so the order of the rows matters.
             return webgl::texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, {}, 0);
         }, GL_NO_ERROR},
        {"sub-image 2 × 2 RGBA in 15 bytes", [&] {
             return webgl::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, {pixels.data(), 15}, 0);
         }, GL_INVALID_OPERATION},
        {"sub-image 2 × 2 RGBA in 16 bytes", [&] {
             // 2 * 2 * 4 = 16 bytes is the exact fit; the row before is one byte short.
             return webgl::texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, {pixels.data(), 16}, 0);
         }, GL_NO_ERROR},
    });
}

TEST_F(WebGLTextureCallsTest, AutomaticAlignmentFollowsTheRowBytes) {
    struct AlignmentCase {
        GLsizei width;
        GLenum format;
        GLenum type;
        GLint alignment;
    };
    // The expected alignment is the largest of 1, 2, 4 and 8 that divides the bytes of a row.
    // Three RGB pixels make 9 bytes and give 1, three 565 pixels make 6 and give 2, and two RGBA
    // pixels make 8 and give 8. Packed types count 2 bytes a pixel whatever the format, so two
    // 4444 pixels give 4.
    const AlignmentCase cases[] = {
        {3, GL_RGB, GL_UNSIGNED_BYTE, 1},          {2, GL_RGBA, GL_UNSIGNED_BYTE, 8},
        {1, GL_RGBA, GL_UNSIGNED_BYTE, 4},         {1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
        {2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4}, {3, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        {4, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 8}, {5, GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    };
    for (const AlignmentCase& c : cases) {
        // Format and type appear in the trace as plain decimal numbers.
        SCOPED_TRACE(testing::Message() << c.width << " " << c.format << " " << c.type);
        EXPECT_EQ(webgl::autoUnpackAlignment(c.width, c.format, c.type), c.alignment);
    }
}

TEST_F(WebGLTextureCallsTest, CompressedSubImageRefusesAnImageSizeBeyondTheArray) {
    // One 4 × 4 DXT1 block takes 8 bytes, so the array is right for the region and only the stated
    // imageSize of 16 or -1 is at fault.
    const Bytes data(8, 0);
    expectRules({
        {"imageSize past the array", [&] {
             return webgl::compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16,
                                                   {data.data(), data.size()});
         }, GL_INVALID_OPERATION},
        {"negative imageSize", [&] {
             return webgl::compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, -1,
                                                   {data.data(), data.size()});
         }, GL_INVALID_VALUE},
    });
}

TEST_F(WebGLTextureCallsTest, BufferRules) {
    WebGLObject* buffer = keep(webgl::createObject(Type::Buffer));
    webgl::bindBuffer(GL_ARRAY_BUFFER, buffer);
    const Bytes data(24, 1);
    expectRules({
        {"1024 bytes without data", [] { return webgl::bufferData(GL_ARRAY_BUFFER, 1024, GL_STATIC_DRAW); }, GL_NO_ERROR},
        {"usage GL_STREAM_READ", [] { return webgl::bufferData(GL_ARRAY_BUFFER, 16, GL_STREAM_READ); }, GL_INVALID_ENUM},
        {"target GL_PIXEL_PACK_BUFFER", [] { return webgl::bufferData(GL_PIXEL_PACK_BUFFER, 16, GL_STATIC_DRAW); },
         GL_INVALID_ENUM},
        {"negative size", [] { return webgl::bufferData(GL_ARRAY_BUFFER, -1, GL_STATIC_DRAW); }, GL_INVALID_VALUE},
    });
    // The refused rows ran after the 1024-byte allocation, so finding 1024 here also shows that
    // none of them resized the buffer.
    EXPECT_EQ(webgl::getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE).scalar, 1024.0);
    // The overload with data takes its size from the array and replaces the earlier storage and
    // usage.
    ASSERT_EQ(webgl::bufferData(GL_ARRAY_BUFFER, WebGLBytes{data.data(), data.size()}, GL_DYNAMIC_DRAW), WebGLCall::Done);
    EXPECT_EQ(webgl::getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE).scalar, 24.0);
    EXPECT_EQ(webgl::getBufferParameter(GL_ARRAY_BUFFER, GL_BUFFER_USAGE).scalar, double(GL_DYNAMIC_DRAW));
}

TEST_F(WebGLTextureCallsTest, TextureParameterAndPixelStoreRules) {
    // The rows capture this by reference. Wrap S is written one row before it is read back, so
    // those two must stay in that order.
    GLfloat value = 0;
    expectRules({
        {"parameter on GL_TEXTURE_3D", [] { return webgl::texParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); },
         GL_INVALID_ENUM},
        {"GL_TEXTURE_MAX_LEVEL", [] { return webgl::texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0); },
         GL_INVALID_ENUM},
        {"wrap S", [] { return webgl::texParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE); }, GL_NO_ERROR},
        {"read wrap S", [&] { return webgl::getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, value); }, GL_NO_ERROR},
        {"pixelStorei of GL_UNPACK_ROW_LENGTH", [] { return webgl::pixelStorei(GL_UNPACK_ROW_LENGTH, 4); },
         GL_INVALID_ENUM},
        {"pixelStorei of GL_PACK_ALIGNMENT", [] { return webgl::pixelStorei(GL_PACK_ALIGNMENT, 1); }, GL_NO_ERROR},
    });
    // The enum went in through the float call and comes back as a float; a value this small is
    // held exactly.
    EXPECT_EQ(value, GLfloat(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(glInteger(GL_PACK_ALIGNMENT), 1);
}

TEST_F(WebGLTextureCallsTest, FramebufferRules) {
    WebGLObject* framebuffer = boundTarget(4, 4);
    WebGLObject* renderbuffer = keep(webgl::createObject(Type::Renderbuffer));
    webgl::bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // GL_DEPTH_STENCIL carries no bit sizes, and the query below expects GL to have been given the
    // sized GL_DEPTH24_STENCIL8 in its place. The 4 × 4 size matches the colour texture.
    webgl::renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_STENCIL, 4, 4);
    GLint internal = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_DEPTH24_STENCIL8);
    EXPECT_EQ(webgl::getRenderbufferParameter(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH).scalar, 4.0);

    {
        // The combined attachment is expected to be made with two GL calls, and the query after
        // this block looks at the stencil point by itself.
        GLCallCounter<&__glewFramebufferRenderbuffer> attaches;
        ASSERT_EQ(webgl::framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer),
                  WebGLCall::Done);
        EXPECT_EQ(attaches.calls(), 2);
    }
    WebGLValue attached;
    ASSERT_EQ(webgl::getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, attached),
              WebGLCall::Done);
    EXPECT_EQ(attached.kind, WebGLValue::Kind::Wrapper);
    // For an object made through webgl:: the answer is the same wrapper the test holds, not a GL
    // number.
    EXPECT_EQ(attached.object, renderbuffer);
    GLenum status = 0;
    ASSERT_EQ(webgl::checkFramebufferStatus(GL_FRAMEBUFFER, status), WebGLCall::Done);
    EXPECT_EQ(status, GLenum(GL_FRAMEBUFFER_COMPLETE));

    // A texture the WebGL bindings did not make answers with its GL name.
    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    glBindTexture(GL_TEXTURE_2D, foreign);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // This replaces the colour texture from boundTarget, so the query below meets an attachment
    // that has no wrapper.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, foreign, 0);
    ASSERT_EQ(webgl::getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                       GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, attached),
              WebGLCall::Done);
    EXPECT_EQ(attached.kind, WebGLValue::Kind::Integer);
    EXPECT_EQ(attached.scalar, double(foreign));

    // texture_ and framebuffer are valid objects, so these errors come from the target,
    // attachment, level or parameter name alone.
    expectRules({
        {"bind to GL_READ_FRAMEBUFFER", [&] { return webgl::bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer); },
         GL_INVALID_ENUM},
        {"texture at the depth-stencil attachment", [&] {
             return webgl::framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, texture_, 0);
         }, GL_INVALID_ENUM},
        {"texture level 1", [&] {
             return webgl::framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 1);
         }, GL_INVALID_VALUE},
        {"status of GL_READ_FRAMEBUFFER", [&] { return webgl::checkFramebufferStatus(GL_READ_FRAMEBUFFER, status); },
         GL_INVALID_ENUM},
        {"attachment parameter GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE", [&] {
             return webgl::getFramebufferAttachmentParameter(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 0x8212, attached);
         }, GL_INVALID_ENUM},
    });
    // status still held GL_FRAMEBUFFER_COMPLETE before the table, so the refused status call must
    // have set it to 0 instead of leaving the old answer.
    EXPECT_EQ(status, 0u);

    // Null binds the framebuffer registered as the window's.
    ASSERT_EQ(webgl::bindFramebuffer(GL_FRAMEBUFFER, nullptr), WebGLCall::Done);
    // The comparison is with webglDefaultFramebuffer() and not with a literal 0, because the
    // window's framebuffer need not be number 0.
    EXPECT_EQ(GLuint(glInteger(GL_FRAMEBUFFER_BINDING)), webglDefaultFramebuffer());
    // The fixture does not keep this texture, so the test deletes it by name.
    glDeleteTextures(1, &foreign);
}

} // namespace
