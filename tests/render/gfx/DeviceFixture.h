#pragma once
// What the graphics-device tests share: a fixture that runs each test in the
// game-size window with a fresh device, keeps the objects a test makes and
// drops them after it, and builders of the small programs, buffers and
// textures the draws use.
#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Program.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

#include "GameWindow.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::renderer::gfxtest {

// GL's integer for a state name; -12345 when GL writes nothing.
inline GLint glInteger(GLenum name) {
    GLint value = -12345;
    glGetIntegerv(name, &value);
    return value;
}

// A vertex of the textured test programs: position, texture coordinate, colour.
struct TexturedVertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;
};

// Vertex shader of the textured programs: a_position, a_uv0 and a_color in,
// u_depth as the clip-space z.
extern const char* const kTexturedVertexShader;
// Fragment shader: the texture u_texture times the vertex colour times u_tint.
extern const char* const kTexturedFragmentShader;

class DeviceTest : public ::testing::Test {
public:
    // The RGBA bytes of one pixel of the bound read framebuffer.
    static std::array<int, 4> pixelAt(int x, int y);

protected:
    void SetUp() override;
    void TearDown() override;

    DeviceGraphics* device = nullptr;
    std::unique_ptr<LogCapture> logs;

    // Keeps one reference of an object the test made, dropped after the test.
    template <typename T>
    T* keep(T* object) {
        kept_.push_back(object);
        return object;
    }

    Program* linkedProgram(const std::string& vertex, const std::string& fragment);
    Program* texturedProgram() { return linkedProgram(kTexturedVertexShader, kTexturedFragmentShader); }
    VertexBuffer* vertexBuffer(const std::vector<TexturedVertex>& vertices);
    IndexBuffer* indexBuffer(const std::vector<uint16_t>& indices);
    // A width × height RGBA texture of the given texels (row by row from the
    // bottom), sampled nearest.
    Texture2D* rgbaTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& texels);
    // A triangle that covers the whole viewport, with texture coordinates 0
    // to 1 across it and white vertices.
    VertexBuffer* viewportTriangle();

private:
    std::unique_ptr<GameWindowScope> window_;
    std::vector<Ref*> kept_;
};

} // namespace kestrel::renderer::gfxtest
