// Vertex formats: offsets, strides and lookups by name hash, the built-in
// formats, and the name hash itself against published FNV-1a values.
#include "render/gfx/NameHash.h"
#include "render/gfx/VertexFormat.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

// Formats find their elements by hash, so hashName must not drift and each AttributeHash constant
// must equal the hash of its attribute's name. The published values catch a change that altered
// both sides alike.
TEST(NameHashTest, MatchesPublishedFnv1aValues) {
    EXPECT_EQ(hashName(""), 2166136261u);
    EXPECT_EQ(hashName("a"), 0xe40c292cu);
    EXPECT_EQ(hashName("foobar"), 0xbf9cf968u);
    EXPECT_EQ(AttributeHash::position, hashName("a_position"));
    EXPECT_NE(AttributeHash::color, AttributeHash::color0);
}

// What one attribute should look like within a vertex: offset is in bytes from the start of the
// vertex, num counts components, not bytes.
struct ExpectedElement {
    const char* name;
    uint32_t offset;
    uint32_t num;
    GLenum type;
    bool normalize;
};

// The elements stand in the order the format declares them, because the test compares them with
// getNames by index.
struct BuiltInCase {
    const char* label;
    const VertexFormat* format;
    uint32_t bytes;
    std::vector<ExpectedElement> elements;
};

// Attributes are packed without gaps. PosUvColor takes 2 floats (8 bytes), 2 floats (8) and 4
// colour bytes, so its colour sits at 16 and the vertex is 20 bytes; a second colour makes that
// 24, and dropping the uv makes it 12.
TEST(VertexFormatTest, BuiltInFormatsHaveTheirLayouts) {
    const BuiltInCase cases[] = {
        {"PosUvColor", VertexFormat::PosUvColor, 20,
         {{"a_position", 0, 2, GL_FLOAT, false}, {"a_uv0", 8, 2, GL_FLOAT, false},
          {"a_color", 16, 4, GL_UNSIGNED_BYTE, true}}},
        {"PosUvTwoColor", VertexFormat::PosUvTwoColor, 24,
         {{"a_position", 0, 2, GL_FLOAT, false}, {"a_uv0", 8, 2, GL_FLOAT, false},
          {"a_color", 16, 4, GL_UNSIGNED_BYTE, true}, {"a_color0", 20, 4, GL_UNSIGNED_BYTE, true}}},
        {"PosColor", VertexFormat::PosColor, 12,
         {{"a_position", 0, 2, GL_FLOAT, false}, {"a_color", 8, 4, GL_UNSIGNED_BYTE, true}}},
    };
    for (const BuiltInCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(c.format, nullptr);
        EXPECT_EQ(c.format->getBytes(), c.bytes);
        // An assertion rather than an expectation, since the loop below indexes getNames by the
        // expected count.
        ASSERT_EQ(c.format->getNames().size(), c.elements.size());
        for (size_t i = 0; i < c.elements.size(); ++i) {
            const ExpectedElement& expected = c.elements[i];
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(c.format->getNames()[i], expected.name);
            const VertexFormat::Element* element = c.format->getElement(hashName(expected.name));
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(element->offset, expected.offset);
            EXPECT_EQ(element->num, expected.num);
            EXPECT_EQ(element->type, expected.type);
            EXPECT_EQ(element->normalize, expected.normalize);
            // The stride is that of the whole vertex, not the size of the element.
            EXPECT_EQ(element->stride, c.bytes);
            EXPECT_EQ(element->stream, -1);
        }
    }
}

// The stride is known once the last element has been added, so the earlier ones must receive it
// afterwards: position takes 3 * 4 = 12 bytes, but its stride has to be 12 + 4 = 16.
TEST(VertexFormatTest, ElementsShareTheFinalStride) {
    const VertexFormat format({{"a_position", 3, GL_FLOAT, false}, {"a_color", 4, GL_UNSIGNED_BYTE, true}});
    const VertexFormat::Element* position = format.getElement(AttributeHash::position);
    const VertexFormat::Element* color = format.getElement(AttributeHash::color);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(position->offset, 0u);
    EXPECT_EQ(position->bytes, 12u);
    EXPECT_EQ(color->offset, 12u);
    EXPECT_EQ(color->bytes, 4u);
    EXPECT_EQ(format.getBytes(), 16u);
    EXPECT_EQ(position->stride, 16u);
    EXPECT_EQ(color->stride, 16u);
    // Looking up an attribute the format lacks gives null, so callers have to test the result
    // before using it.
    EXPECT_EQ(format.getElement(hashName("a_normal")), nullptr);
}

// Three components show the size per type: 3 * 1, 3 * 2 and 3 * 4 bytes. The byte types give 3 and
// not 4, so no padding is added.
TEST(VertexFormatTest, ComponentSizesFollowTheType) {
    const struct {
        GLenum type;
        uint32_t bytes;
    } cases[] = {{GL_BYTE, 3}, {GL_UNSIGNED_BYTE, 3}, {GL_SHORT, 6}, {GL_UNSIGNED_SHORT, 6},
                 {GL_INT, 12}, {GL_UNSIGNED_INT, 12}, {GL_FLOAT, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const VertexFormat format({{"a_uv", 3, c.type, false}});
        EXPECT_EQ(format.getBytes(), c.bytes);
    }
}

// 5130 in the message is GL_DOUBLE. The element is still registered, with 0 bytes, so a_uv0
// follows directly on the 8 bytes of a_position and the total is 8 + 0 + 8 = 16.
TEST(VertexFormatTest, UnknownTypeIsLoggedAndTakesNoBytes) {
    LogCapture logs;
    const VertexFormat format(
        {{"a_position", 2, GL_FLOAT, false}, {"a_weights", 4, GL_DOUBLE, false}, {"a_uv0", 2, GL_FLOAT, false}});
    EXPECT_TRUE(logs.contains("W/renderer (47): Unknown ATTR_TYPE: 5130\n")) << logs.text();
    EXPECT_EQ(format.getElement(AttributeHash::weights)->bytes, 0u);
    EXPECT_EQ(format.getElement(AttributeHash::uv0)->offset, 8u);
    EXPECT_EQ(format.getBytes(), 16u);
}

// Lookup by hash finds the later element, but the first one still uses up its 8 bytes: the
// survivor sits at offset 8 and the vertex is 8 + 4 = 12 bytes. The name list keeps both entries,
// so its length can exceed the number of distinct elements.
TEST(VertexFormatTest, RepeatedNameReplacesTheElementButStaysListed) {
    const VertexFormat format({{"a_uv0", 2, GL_FLOAT, false}, {"a_uv0", 4, GL_UNSIGNED_BYTE, true}});
    ASSERT_EQ(format.getNames().size(), 2u);
    const VertexFormat::Element* element = format.getElement(AttributeHash::uv0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->offset, 8u);
    EXPECT_EQ(element->type, GLenum(GL_UNSIGNED_BYTE));
    EXPECT_EQ(format.getBytes(), 12u);
}

} // namespace
} // namespace kestrel::renderer
