// Label quads written to mesh buffers on a real device: the vertex bytes GL
// holds, italic skew, the shadow pass before the main pass, a text past
// 16 383 quads on one texture drawn as two inputs of 16-bit indices, the atlas
// texture's pixels against FreeType's glyphs for Latin and CJK text, and two
// labels of one font and size sharing one atlas page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gfx/DeviceFixture.h"
#include "core/TextEncoding.h"
#include "render/assembler/CustomAssembler.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"
#include "AtlasTexturePixels.h"
#include "TextTestSupport.h"
#include "tests/support/TestNeeds.h"

namespace kestrel {
namespace {

// The tests lay out a string with LabelLayout::init, let fillAssembler turn its quads into draw
// inputs, and then compare what GL holds with the quads the layout still keeps or with glyphs
// FreeType renders directly. The fixture shares one info, layout, assembler and effect, so a test
// must change info before it calls fill. Vertex and index contents are read back as raw bytes,
// which ties the helpers here to the exact vertex format.
const std::string cjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string cjkFontNeed = "the CJK font " + cjkFont + " (tools/setup.sh installs fonts-wqy-microhei)";

// Mirrors one vertex as it lies in the buffer: position and texture coordinate as four floats,
// then four colour bytes, 16 + 4 = 20. verticesOf copies GL's bytes straight into it, so the
// member order and types must follow the written format.
struct LabelVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(LabelVertex) == 20, "vertices are 20 bytes");

// count is in vertices, four to a quad, read from the start of the buffer. Asking for more than
// the buffer holds is a GL error that leaves the vector zeroed. The buffer stays bound afterwards.
std::vector<LabelVertex> verticesOf(const renderer::DrawInput* input, size_t count) {
    std::vector<LabelVertex> vertices(count);
    glBindBuffer(GL_ARRAY_BUFFER, input->getVertexBuffer()->getHandle());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(LabelVertex)), vertices.data());
    return vertices;
}

// Reads from the start of the index buffer, whatever input->start says. Indices are two bytes
// wide, hence count * 2.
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
        // The main and shadow colours differ in every channel, so a single vertex shows which pass
        // wrote it.
        info.shadowColor = Color4B(1, 2, 3, 128);
    }
    // The layout goes first, then the fixture's two references. The pool is drained before the
    // base class tears down, so that whatever waits there is released while the device fixture is
    // still up.
    void TearDown() override {
        layout.reset();
        assembler->dropReference();
        effect->dropReference();
        drainCurrentReleasePool();
        DeviceTest::TearDown();
    }
    void fill(const std::string& text, const std::string& font = texttest::monoFont) {
        layout = std::make_unique<LabelLayout>(nullptr);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // an assembler that was not filled.
        ASSERT_TRUE(layout->init(font, text, 20, 0, &info));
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
    // The assembler holds an effect other than the one passed in, so callers cannot find theirs
    // again by pointer.
    EXPECT_NE(assembler->getEffectAt(0), effect);
    EXPECT_TRUE(assembler->isUseModel());

    const GlyphQuad& quad = layout->getLines()[0].quads[0];
    const std::vector<LabelVertex> v = verticesOf(input, 4);
    // The top edge moves right and the bottom edge left by the same amount: a quad 10 high shifts
    // 2.1255 each way.
    const float skew = quad.rect.size.height * 0.21255f;
    EXPECT_FLOAT_EQ(v[0].x, quad.rect.minX() + skew);
    EXPECT_FLOAT_EQ(v[0].y, quad.rect.maxY());
    EXPECT_FLOAT_EQ(v[2].x, quad.rect.minX() - skew);
    EXPECT_FLOAT_EQ(v[3].y, quad.rect.minY());
    // The vertices run top left, top right, bottom left, bottom right. Texture v grows downwards
    // while y grows upwards, so the bottom vertices take the larger v.
    EXPECT_FLOAT_EQ(v[1].u, quad.textureRect.origin.x + quad.textureRect.size.width);
    EXPECT_FLOAT_EQ(v[2].v, quad.textureRect.origin.y + quad.textureRect.size.height);
    for (const LabelVertex& each : v) {
        EXPECT_EQ(each.r, 10);
        EXPECT_EQ(each.b, 30);
    }
    // Two triangles share the edge from 1 to 2 and wind the same way.
    EXPECT_EQ(indicesOf(input, 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
}

TEST_F(LabelFillTest, ShadowPassComesFirstWithItsOffsetAndColour) {
    // A blur of zero still gives a shadow pass, with a draw input of its own.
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
    // Both vertices are the same corner of the same glyph, so their difference is the shadow
    // offset alone.
    EXPECT_FLOAT_EQ(shadow.x - main.x, 3);
    EXPECT_FLOAT_EQ(shadow.y - main.y, -2);
}

TEST_F(LabelFillTest, PastSixteenThousandQuadsTheTextContinuesInASecondInput) {
    fill(std::string(16400, 'a'));
    ASSERT_EQ(assembler->countIAs(), 2u);
    // 16 383 quads use 65 532 vertices, with 65 531 as the highest index, which 16 bits can hold.
    // The other 16 400 - 16 383 = 17 quads go to the second input.
    EXPECT_EQ(assembler->getIA(0)->count, 16383 * 6);
    EXPECT_EQ(assembler->getIA(1)->count, 17 * 6);
    EXPECT_NE(assembler->getIA(0)->getVertexBuffer(), assembler->getIA(1)->getVertexBuffer());
    EXPECT_NE(assembler->getEffectAt(1), nullptr);
    // The second input's indices start again at vertex 0.
    EXPECT_EQ(indicesOf(assembler->getIA(1), 6), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    const std::vector<uint16_t> last = indicesOf(assembler->getIA(0), 16383 * 6);
    // A quad's index list ends with its vertex 2, so the last entry is 65 530, one below the
    // highest index used.
    EXPECT_EQ(last.back(), uint16_t(16382 * 4 + 2));
}

TEST_F(LabelFillTest, AtlasTexturePixelsAreFreeTypesGlyphsForLatinAndCjk) {
    TEST_NEEDS(test::fileReadable(cjkFont), cjkFontNeed);
    const std::string text = u8"Ag\u4e2d\u6587";
    fill(text, cjkFont);
    ASSERT_EQ(layout->getLines().size(), 1u);
    const std::vector<GlyphQuad>& quads = layout->getLines()[0].quads;
    std::u32string characters;
    convertUtf8ToUtf32(text, characters);
    // Quads are counted against characters, not bytes: this text is four characters in eight bytes
    // of UTF-8.
    ASSERT_EQ(quads.size(), characters.size());

    FontAtlas* atlas = layout->getAtlas()->getFontAtlas();
    texttest::ReferenceFace reference(cjkFont, 20);
    ASSERT_TRUE(reference.isOpen());
    for (size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE(i);
        renderer::Texture2D* texture = atlas->getFrame(quads[i].textureIndex)->getTexture();
        ASSERT_NE(texture, nullptr);
        const std::vector<uint8_t> pixels = texttest::texturePixels(texture);
        // The width serves for both axes below, so the page is taken to be square.
        const int side = texture->getWidth();
        const texttest::ReferenceFace::Glyph glyph = reference.render(characters[i]);
        ASSERT_GT(glyph.width, 0);
        // The quad spans the glyph's pixels plus half a texel on each side.
        const int x0 = int(std::lround(quads[i].textureRect.origin.x * side + 0.5f));
        const int y0 = int(std::lround(quads[i].textureRect.origin.y * side + 0.5f));
        // A glyph starting at texel 10 has its origin at 9.5, and adding 0.5 gives 10 back. A
        // glyph 12 wide spans 13 texels, hence the - 1.
        EXPECT_EQ(int(std::lround(quads[i].textureRect.size.width * side)) - 1, glyph.width);
        EXPECT_EQ(int(std::lround(quads[i].textureRect.size.height * side)) - 1, glyph.rows);
        // At scale 1 the quad is the glyph's own size.
        EXPECT_FLOAT_EQ(quads[i].rect.size.width, float(glyph.width));
        EXPECT_FLOAT_EQ(quads[i].rect.size.height, float(glyph.rows));
        int covered = 0;
        int mismatches = 0;
        for (int row = 0; row < glyph.rows; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                const uint8_t expected = glyph.coverage[size_t(row * glyph.width + column)];
                mismatches += pixels[size_t((y0 + row) * side + x0 + column)] != expected;
                covered += expected > 0;
            }
        }
        // Without this, a blank reference glyph would match an empty patch of the texture and
        // prove nothing.
        EXPECT_GT(covered, 0);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(LabelFillTest, TwoLabelsOfOneFontAndSizeShareTheAtlasPage) {
    TEST_NEEDS(test::fileReadable(cjkFont), cjkFontNeed);
    fill(u8"Hello \u4e16\u754c", cjkFont);
    LabelLayout second(nullptr);
    ASSERT_TRUE(second.init(cjkFont, u8"\u4e16\u754c Hello", 20, 0, &info));
    auto* secondAssembler = new renderer::CustomAssembler();
    second.fillAssembler(secondAssembler, effect);

    ASSERT_EQ(second.getAtlas(), layout->getAtlas());
    FontAtlas* atlas = layout->getAtlas()->getFontAtlas();
    // A null second frame shows that both texts fitted on the first page.
    EXPECT_EQ(atlas->getFrame(1), nullptr);
    renderer::Texture2D* page = atlas->getFrame(0)->getTexture();
    ASSERT_NE(page, nullptr);
    // The same character sits at the same place of the one page in both labels.
    const GlyphQuad& firstWorld = layout->getLines()[0].quads[6];
    // The six characters of "Hello " take a quad each, the space included, so the first CJK
    // character is quad 6 there and quad 0 here.
    const GlyphQuad& secondWorld = second.getLines()[0].quads[0];
    EXPECT_EQ(firstWorld.textureIndex, 0);
    EXPECT_EQ(secondWorld.textureIndex, 0);
    EXPECT_EQ(firstWorld.textureRect.origin.x, secondWorld.textureRect.origin.x);
    EXPECT_EQ(firstWorld.textureRect.origin.y, secondWorld.textureRect.origin.y);
    // Each label draws in one input from that page.
    EXPECT_EQ(assembler->countIAs(), 1u);
    EXPECT_EQ(secondAssembler->countIAs(), 1u);

    // Another size is another atlas.
    LabelLayout larger(nullptr);
    ASSERT_TRUE(larger.init(cjkFont, u8"\u4e16", 30, 0, &info));
    EXPECT_NE(larger.getAtlas(), layout->getAtlas());
    secondAssembler->dropReference();
}

} // namespace
} // namespace kestrel
