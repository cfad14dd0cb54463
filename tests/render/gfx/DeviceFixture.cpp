/*
 * Runs each graphics-device test on a device of its own in the game window and builds the
 * programs, buffers and textures the tests draw with. SetUp opens the window, resets some raw GL
 * state, starts the log capture and then gets the device; TearDown drops the kept objects first,
 * then the device, the logs and the window. The builders need the device, so they work only after
 * SetUp. They pass their objects to keep, so a test must not drop the reference it gets back.
 */
#include "DeviceFixture.h"

#include "render/GLStateCache.h"

namespace kestrel::renderer::gfxtest {

const char* const kTexturedVertexShader = R"(#version 120
attribute vec2 a_position;
attribute vec2 a_uv0;
attribute vec4 a_color;
uniform float u_depth;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
    v_uv = a_uv0;
    v_color = a_color;
    gl_Position = vec4(a_position, u_depth, 1.0);
}
)";

// With white vertices and a tint of 1 the output is the plain texel, which lets tests predict
// pixels.
const char* const kTexturedFragmentShader = R"(#version 120
uniform sampler2D u_texture;
uniform vec4 u_tint;
varying vec2 v_uv;
varying vec4 v_color;
void main() {
    gl_FragColor = texture2D(u_texture, v_uv) * v_color * u_tint;
}
)";

void DeviceTest::SetUp() {
    window_ = std::make_unique<GameWindowScope>();
    ASSERT_EQ(window_->error(), nullptr) << *window_->error();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glViewport(0, 0, kGameWindowWidth, kGameWindowHeight);
    // Capture starts before the device is made, so messages from its creation are caught too.
    logs = std::make_unique<LogCapture>();
    device = DeviceGraphics::getInstance();
}

void DeviceTest::TearDown() {
    // Newest first, so an object goes before the older ones it may have been built from, and while
    // the device still exists.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        (*it)->dropReference();
    }
    kept_.clear();
    DeviceGraphics::destroy();
    device = nullptr;
    // Must run before the window is released, as glGetError needs its context. It also catches
    // errors raised by the drops above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    logs.reset();
    window_.reset();
}

Program* DeviceTest::linkedProgram(const std::string& vertex, const std::string& fragment) {
    auto* program = keep(new Program());
    program->init(device, vertex, fragment);
    program->link();
    EXPECT_TRUE(program->isLinked()) << logs->text();
    return program;
}

VertexBuffer* DeviceTest::vertexBuffer(const std::vector<TexturedVertex>& vertices) {
    auto* buffer = keep(new VertexBuffer());
    EXPECT_TRUE(buffer->init(device, VertexFormat::PosUvColor, GL_STATIC_DRAW, vertices.data(),
                             vertices.size() * sizeof(TexturedVertex), uint32_t(vertices.size())));
    return buffer;
}

IndexBuffer* DeviceTest::indexBuffer(const std::vector<uint16_t>& indices) {
    auto* buffer = keep(new IndexBuffer());
    EXPECT_TRUE(buffer->init(device, GL_UNSIGNED_SHORT, GL_STATIC_DRAW, indices.data(),
                             indices.size() * sizeof(uint16_t), uint32_t(indices.size())));
    return buffer;
}

Texture2D* DeviceTest::rgbaTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels) {
    auto* texture = keep(new Texture2D());
    Texture::Options options;
    options.width = width;
    options.height = height;
    options.glFormat = GL_RGBA;
    options.glInternalFormat = GL_RGBA;
    // Nearest sampling keeps each texel's exact colour; linear would mix neighbours.
    options.minFilter = Texture::FilterNearest;
    options.magFilter = Texture::FilterNearest;
    options.images.push_back(Texture::Image{texels.data(), texels.size()});
    EXPECT_TRUE(texture->init(device, options));
    return texture;
}

// The long edge from (3, -1) to (-1, 3) passes through the corner (1, 1), where the texture
// coordinate is (1, 1).
VertexBuffer* DeviceTest::viewportTriangle() {
    return vertexBuffer({
        {-1, -1, 0, 0, 255, 255, 255, 255},
        {3, -1, 2, 0, 255, 255, 255, 255},
        {-1, 3, 0, 2, 255, 255, 255, 255},
    });
}

std::array<int, 4> DeviceTest::pixelAt(int x, int y) {
    uint8_t rgba[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

} // namespace kestrel::renderer::gfxtest
