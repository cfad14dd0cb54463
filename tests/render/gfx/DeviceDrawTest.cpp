// A textured, blended triangle drawn through the device into the game-size
// window and into a frame buffer with a depth-stencil render buffer, checked
// by reading the pixels back; and the GL calls of a repeated draw.
#include "DeviceFixture.h"

#include "GLCallLog.h"

#include "render/gfx/FrameBuffer.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/RenderBuffer.h"

namespace kestrel::renderer::gfxtest {
namespace {

const uint32_t kTexture = hashName("u_texture");
const uint32_t kTint = hashName("u_tint");
const uint32_t kDepth = hashName("u_depth");

// 2 × 2 texels: red, green (bottom row), blue, white (top row), alpha 128.
const std::vector<uint8_t> kQuadrantTexels = {
    255, 0, 0, 128, 0, 255, 0, 128,  //
    0, 0, 255, 128, 255, 255, 255, 128,
};

// The colour a texel of alpha 128 blends to over an opaque background.
std::array<int, 4> blended(std::array<int, 3> texel, std::array<int, 3> background) {
    const float a = 128.0f / 255.0f;
    std::array<int, 4> out{};
    for (int i = 0; i < 3; ++i) out[i] = int(texel[i] * a + background[i] * (1 - a) + 0.5f);
    out[3] = 255;  // alpha blends with ONE and ONE_MINUS_SRC_ALPHA: 128 + 255 × (1 - a)
    return out;
}

void expectNear(const std::array<int, 4>& actual, const std::array<int, 4>& expected, const char* where) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 2) << where << " channel " << i;
    }
}

class DeviceDrawTest : public DeviceTest {
protected:
    // Sets the state of one blended, textured draw of the viewport triangle.
    void setTriangleDraw(Program* program, VertexBuffer* triangle, Texture2D* texture, float depth) {
        device->setProgram(program);
        device->setVertexBuffer(0, triangle);
        device->setTexture(kTexture, texture, 0);
        device->setUniformFloat4(kTint, 1, 1, 1, 1);
        device->setUniformFloat(kDepth, depth);
        device->enableBlend();
        device->setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        device->setBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        device->setCullMode(0);
    }

    // Each quadrant of a width × height target shows its texel blended over
    // the blue background.
    void expectQuadrants(int width, int height) {
        const std::array<int, 3> background = {0, 0, 255};
        expectNear(pixelAt(width / 4, height / 4), blended({255, 0, 0}, background), "bottom left");
        expectNear(pixelAt(3 * width / 4, height / 4), blended({0, 255, 0}, background), "bottom right");
        expectNear(pixelAt(width / 4, 3 * height / 4), blended({0, 0, 255}, background), "top left");
        expectNear(pixelAt(3 * width / 4, 3 * height / 4), blended({255, 255, 255}, background), "top right");
    }
};

TEST_F(DeviceDrawTest, BlendedTexturedTriangleFillsTheGameWindow) {
    Program* program = texturedProgram();
    VertexBuffer* triangle = viewportTriangle();
    Texture2D* texture = rgbaTexture(2, 2, kQuadrantTexels);
    ASSERT_EQ(glInteger(GL_FRAMEBUFFER_BINDING), 0);

    device->setViewport(0, 0, kGameWindowWidth, kGameWindowHeight);
    const float blue[] = {0, 0, 1, 1};
    device->clear(DeviceGraphics::ClearColor | DeviceGraphics::ClearDepth, blue, 1.0, 0);
    setTriangleDraw(program, triangle, texture, 0);
    ASSERT_TRUE(device->draw(0, 3)) << logs->text();
    EXPECT_EQ(device->getDrawCalls(), 1);

    glReadBuffer(GL_BACK);
    expectQuadrants(kGameWindowWidth, kGameWindowHeight);
}

TEST_F(DeviceDrawTest, FrameBufferWithDepthStencilTargetDrawsAndTestsDepth) {
    constexpr int size = 256;
    Program* program = texturedProgram();
    VertexBuffer* triangle = viewportTriangle();
    Texture2D* texture = rgbaTexture(2, 2, kQuadrantTexels);
    Texture2D* black = rgbaTexture(1, 1, {0, 0, 0, 255});

    Texture2D* color = keep(new Texture2D());
    Texture::Options options;
    options.width = size;
    options.height = size;
    options.glFormat = GL_RGBA;
    ASSERT_TRUE(color->init(device, options));
    RenderBuffer* depthStencil = keep(new RenderBuffer());
    ASSERT_TRUE(depthStencil->init(device, GL_DEPTH24_STENCIL8, size, size));
    FrameBuffer* target = keep(new FrameBuffer());
    ASSERT_TRUE(target->init(device, size, size));
    ASSERT_TRUE(target->setColorBuffer(color, 0));
    target->setDepthStencilBuffer(depthStencil);

    ASSERT_TRUE(device->setFrameBuffer(target)) << logs->text();
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    device->setViewport(0, 0, size, size);
    const float blue[] = {0, 0, 1, 1};
    device->clear(DeviceGraphics::ClearColor | DeviceGraphics::ClearDepth | DeviceGraphics::ClearStencil, blue, 1.0,
                  0);

    // Near triangle first, with depth test and write; a farther opaque black
    // one after it must fail the depth test everywhere.
    setTriangleDraw(program, triangle, texture, 0);
    device->enableDepthTest();
    device->enableDepthWrite();
    device->setDepthFunc(GL_LESS);
    ASSERT_TRUE(device->draw(0, 3)) << logs->text();
    device->setProgram(program);
    device->setVertexBuffer(0, triangle);
    device->setTexture(kTexture, black, 0);
    device->setUniformFloat(kDepth, 0.5f);
    device->enableDepthTest();
    device->setDepthFunc(GL_LESS);
    device->setCullMode(0);
    ASSERT_TRUE(device->draw(0, 3)) << logs->text();

    expectQuadrants(size, size);
    EXPECT_FALSE(logs->contains("Framebuffer status error")) << logs->text();

    ASSERT_TRUE(device->setFrameBuffer(nullptr));
    EXPECT_EQ(glInteger(GL_FRAMEBUFFER_BINDING), device->getDefaultFramebuffer());
}

TEST_F(DeviceDrawTest, DrawingTheSameThingTwiceIssuesOnlyTheDrawCall) {
    Program* program = texturedProgram();
    VertexBuffer* triangle = viewportTriangle();
    Texture2D* texture = rgbaTexture(2, 2, kQuadrantTexels);
    device->setViewport(0, 0, kGameWindowWidth, kGameWindowHeight);
    setTriangleDraw(program, triangle, texture, 0);
    ASSERT_TRUE(device->draw(0, 3));

    // The uniform values are set again but do not change: nothing to upload.
    GLCallLog calls;
    setTriangleDraw(program, triangle, texture, 0);
    ASSERT_TRUE(device->draw(0, 3));
    EXPECT_EQ(calls.total(), 1) << calls.sequence();
    EXPECT_EQ(calls.count("glDrawArrays"), 1) << calls.sequence();
}

} // namespace
} // namespace kestrel::renderer::gfxtest
