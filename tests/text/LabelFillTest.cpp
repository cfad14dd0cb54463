// Label quads written to mesh buffers on a real device: the vertex bytes GL
// holds, italic skew, the shadow pass before the main pass, and a text past
// 16 383 quads on one texture drawn as two inputs of 16-bit indices.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/DeviceFixture.h"
#include "render/assembler/CustomAssembler.h"
#include "render/scene/Effect.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"
#include "TextTestSupport.h"

namespace kestrel {
namespace {

struct LabelVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(LabelVertex) == 20, "vertices are 20 bytes");

std::vector<LabelVertex> verticesOf(const renderer::DrawInput* input, size_t count) {
    std::vector<LabelVertex> vertices(count);
    glBindBuffer(GL_ARRAY_BUFFER, input->getVertexBuffer()->getHandle());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(LabelVertex)), vertices.data());
    return vertices;
}

std::vector<uint16_t> indicesOf(const renderer::DrawInput* input, size_t count) {
    std::vector<uint16_t> indices(count);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, input->getIndexBuffer()->getHandle());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(count * 2), indices.data());
    return indices;
}

class LabelFillTest : public renderer::gfxtest::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        setLabelLayoutDefaults(info);
        info.lineHeight = 24;
        info.color = Color4B(10, 20, 30, 255);
        info.shadowColor = Color4B(1, 2, 3, 128);
    }
    void TearDown() override {
        layout.reset();
        assembler->dropReference();
        effect->dropReference();
        drainCurrentReleasePool();
        DeviceTest::TearDown();
    }
    void fill(const std::string& text) {
        layout = std::make_unique<LabelLayout>(nullptr);
        ASSERT_TRUE(layout->init(texttest::monoFont, text, 20, 0, &info));
        layout->fillAssembler(assembler, effect);
    }

    LabelLayoutInfo info{};
    std::unique_ptr<LabelLayout> layout;
    renderer::CustomAssembler* assembler = new renderer::CustomAssembler();
    renderer::EffectVariant* effect = new renderer::EffectVariant();
};

TEST_F(LabelFillTest, VertexBytesAndItalicSkew) {
    info.italic = true;
    fill("A");
    ASSERT_EQ(assembler->countIAs(), 1u);
    const renderer::DrawInput* input = assembler->getIA(0);
    EXPECT_EQ(input->start, 0);
    EXPECT_EQ(input->count, 6);
    EXPECT_NE(assembler->getEffectAt(0), nullptr);
    EXPECT_NE(assembler->getEffectAt(0), effect);
    EXPECT_TRUE(assembler->isUseModel());

    const GlyphQuad& quad = layout->getLines()[0].quads[0];
    const std::vector<LabelVertex> v = verticesOf(input, 4);
    const float skew = quad.rect.size.height * 0.21255f;
    EXPECT_FLOAT_EQ(v[0].x, quad.rect.minX() + skew);
    EXPECT_FLOAT_EQ(v[0].y, quad.rect.maxY());
    EXPECT_FLOAT_EQ(v[2].x, quad.rect.minX() - skew);
    EXPECT_FLOAT_EQ(v[3].y, quad.rect.minY());
    EXPECT_FLOAT_EQ(v[1].u, quad.textureRect.origin.x + quad.textureRect.size.width);
    EXPECT_FLOAT_EQ(v[2].v, quad.textureRect.origin.y + quad.textureRect.size.height);
    for (const LabelVertex& each : v) {
        EXPECT_EQ(each.r, 10);
        EXPECT_EQ(each.b, 30);
    }
    EXPECT_EQ(indicesOf(input, 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
}

TEST_F(LabelFillTest, ShadowPassComesFirstWithItsOffsetAndColour) {
    info.shadowBlur = 0;
    info.shadowX = 3;
    info.shadowY = -2;
    fill("A");
    ASSERT_EQ(assembler->countIAs(), 2u);
    const LabelVertex shadow = verticesOf(assembler->getIA(0), 1)[0];
    const LabelVertex main = verticesOf(assembler->getIA(1), 1)[0];
    EXPECT_EQ(shadow.r, 1);
    EXPECT_EQ(shadow.a, 128);
    EXPECT_EQ(main.r, 10);
    EXPECT_FLOAT_EQ(shadow.x - main.x, 3);
    EXPECT_FLOAT_EQ(shadow.y - main.y, -2);
}

TEST_F(LabelFillTest, PastSixteenThousandQuadsTheTextContinuesInASecondInput) {
    fill(std::string(16400, 'a'));
    ASSERT_EQ(assembler->countIAs(), 2u);
    EXPECT_EQ(assembler->getIA(0)->count, 16383 * 6);
    EXPECT_EQ(assembler->getIA(1)->count, 17 * 6);
    EXPECT_NE(assembler->getIA(0)->getVertexBuffer(), assembler->getIA(1)->getVertexBuffer());
    EXPECT_NE(assembler->getEffectAt(1), nullptr);
    // The second input's indices start again at vertex 0.
    EXPECT_EQ(indicesOf(assembler->getIA(1), 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    const std::vector<uint16_t> last = indicesOf(assembler->getIA(0), 16383 * 6);
    EXPECT_EQ(last.back(), uint16_t(16382 * 4 + 2));
}

} // namespace
} // namespace kestrel
