// Technique parameters and techniques: values by type, textures held by
// reference, memory shared with script, copies and moves.
#include "render/gfx/Texture2D.h"
#include "render/scene/Pass.h"
#include "render/scene/Technique.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kestrel::renderer {
namespace {

using Parameter = Technique::Parameter;

// Copies the raw bytes out as floats, four bytes each, for parameters that own their value and for
// those that share it. A parameter without a value has zero bytes and gives an empty vector, and
// the copy is then skipped.
std::vector<float> floatsOf(const Parameter& p) {
    std::vector<float> values(p.getBytes() / 4);
    if (!values.empty()) std::memcpy(values.data(), p.getValueData(), p.getBytes());
    return values;
}

// A texture that is never given a GL name; only its reference count matters here.
Texture2D* bareTexture() {
    return new Texture2D();
}

// Holds one reference to each texture, so in the tests below an expected count is 1 plus the
// number of parameters holding that texture.
struct BareTextures {
    explicit BareTextures(size_t n) {
        for (size_t i = 0; i < n; ++i) textures.push_back(bareTexture());
    }
    ~BareTextures() {
        LogCapture quiet;  // "Invalid texture": they never had a GL name
        for (Texture* t : textures) t->dropReference();
    }
    std::vector<Texture*> textures;
};

// Texture types have no numeric elements because they are held as references. Unknown types such
// as 0 and 42 also give 0 and are not treated as an error.
TEST(ParameterTest, ElementCountsFollowTheType) {
    const struct {
        uint8_t type;
        uint8_t elements;
    } cases[] = {{Parameter::INT, 1},    {Parameter::INT2, 2},   {Parameter::INT3, 3},  {Parameter::INT4, 4},
                 {Parameter::FLOAT, 1},  {Parameter::FLOAT2, 2}, {Parameter::FLOAT3, 3}, {Parameter::FLOAT4, 4},
                 {Parameter::MAT2, 4},   {Parameter::MAT3, 9},   {Parameter::MAT4, 16},  {Parameter::COLOR3, 3},
                 {Parameter::COLOR4, 4}, {Parameter::TEXTURE_2D, 0}, {Parameter::TEXTURE_CUBE, 0}, {0, 0}, {42, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Parameter::elementCountOf(c.type), c.elements) << "type " << int(c.type);
    }
}

TEST(ParameterTest, NamedTypeGetsOneZeroValueAndColour4IsOpaque) {
    const Parameter color("tint", Parameter::COLOR4);
    // Three colour channels start at 0 and alpha at 1, unlike the other types here, which start at
    // all zeros.
    EXPECT_EQ(floatsOf(color), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(color.getCount(), 1u);
    const Parameter matrix("m", Parameter::MAT3);
    EXPECT_EQ(floatsOf(matrix), std::vector<float>(9, 0));
    const Parameter texture("t", Parameter::TEXTURE_2D);
    EXPECT_FALSE(texture.hasValue());
}

TEST(ParameterTest, CopiedValuesHaveTheirByteSize) {
    const int32_t ints[] = {1, 2, 3, 4, 5, 6};
    const Parameter int2("i", Parameter::INT2, ints, 3);
    // Three INT2 values are 3 * 2 elements of 4 bytes, 24 in all. The count argument is in values,
    // not in elements.
    EXPECT_EQ(int2.getBytes(), 24u);
    EXPECT_EQ(std::memcmp(int2.getValueData(), ints, 24), 0);
    const float floats[] = {1.5f, 2.5f, 3.5f};
    const Parameter float3("f", Parameter::FLOAT3, floats, 1);
    EXPECT_EQ(floatsOf(float3), (std::vector<float>{1.5f, 2.5f, 3.5f}));
    // A null source leaves the parameter without a value even though the count is 2. The cast is
    // needed to choose the float constructor.
    const Parameter none("n", Parameter::FLOAT, static_cast<const float*>(nullptr), 2);
    EXPECT_FALSE(none.hasValue());
}

// A mismatch between constructor and type is reported in the log, not by an exception. The
// parameter keeps the type it was given but holds no value, so callers must check hasValue(). The
// messages are compared letter by letter and have to match the library's text exactly.
TEST(ParameterTest, WrongTypeForAConstructorIsLoggedAndHoldsNoValue) {
    LogCapture logs;
    const int32_t ints[] = {1};
    const Parameter intAsFloat("a", Parameter::FLOAT, ints, 1);
    EXPECT_TRUE(logs.contains("W/renderer (139): This constructor only supports INT/INT2/INT3/INT4.\n"));
    EXPECT_FALSE(intAsFloat.hasValue());
    EXPECT_EQ(intAsFloat.getType(), Parameter::FLOAT);
    const float floats[] = {1};
    const Parameter floatAsInt("b", Parameter::INT, floats, 1);
    EXPECT_TRUE(logs.contains("W/renderer (191): This constructor only supports FLAOT/FLOAT2/FLOAT3/FLOAT4/MAT2/MAT3/MAT4/COLOR3/COLOR4.\n"));
    EXPECT_FALSE(floatAsInt.hasValue());
}

TEST(ParameterTest, TexturesAreHeldByReferenceAsOneOrAList) {
    BareTextures t(3);
    {
        const Parameter one("t", Parameter::TEXTURE_2D, std::vector<Texture*>{t.textures[0]});
        // One reference belongs to the fixture and one to the parameter.
        EXPECT_EQ(t.textures[0]->referenceCount(), 2);
        EXPECT_EQ(one.getTexture(), t.textures[0]);
        const Parameter three("u", Parameter::TEXTURE_2D, t.textures);
        EXPECT_EQ(three.textureList().size(), 3u);
        EXPECT_EQ(t.textures[2]->referenceCount(), 2);
        Parameter copy = three;
        EXPECT_EQ(t.textures[1]->referenceCount(), 3);
        // Assignment lets go of the old list before the counts are read: texture 1 falls from 3 to
        // 2. Texture 0 loses the reference from the list and gains one from the new value, so it
        // stays at 4: the fixture, one, three and copy.
        copy = one;
        EXPECT_EQ(t.textures[1]->referenceCount(), 2);
        EXPECT_EQ(t.textures[0]->referenceCount(), 4);
    }
    // Destroying the three parameters must return each reference they took, leaving the fixture's
    // alone.
    for (Texture* texture : t.textures) EXPECT_EQ(texture->referenceCount(), 1);
}

TEST(ParameterTest, SetValueTakesATextureOnlyForTexture2D) {
    BareTextures t(2);
    LogCapture logs;
    Parameter number("f", Parameter::FLOAT);
    // A texture given to a number is refused with a log line, and no reference may be taken on the
    // way.
    number.setValue(t.textures[0]);
    EXPECT_TRUE(logs.contains("D/renderer (412): Not support Parameter::setValue with type : 13\n"));
    EXPECT_EQ(t.textures[0]->referenceCount(), 1);

    Parameter texture("t", Parameter::TEXTURE_2D, t.textures[0]);
    // Replacing a texture releases the old one and holds the new one.
    texture.setValue(t.textures[1]);
    EXPECT_EQ(texture.getTexture(), t.textures[1]);
    EXPECT_EQ(t.textures[0]->referenceCount(), 1);
    EXPECT_EQ(t.textures[1]->referenceCount(), 2);
    // Setting the texture it already holds must not change the count in either direction.
    texture.setValue(t.textures[1]);
    EXPECT_EQ(t.textures[1]->referenceCount(), 2);
}

TEST(ParameterTest, SharedMemoryIsKeptAliveAndFollowsMovesAndCopies) {
    auto owner = std::make_shared<std::vector<float>>(std::vector<float>{1, 2, 3, 4});
    // The view carries the data pointer, the size in bytes and a shared handle to the owner. The
    // weak pointer below observes the owner's lifetime without extending it.
    SharedMemory memory{owner->data(), owner->size() * 4, owner.get(), owner};
    std::weak_ptr<std::vector<float>> watch = owner;
    owner.reset();
    {
        Parameter shared("v", Parameter::FLOAT4, memory, 1);
        // The local owner is already reset, so after this line the parameter is the sole holder of
        // the memory.
        memory.reset();
        EXPECT_FALSE(watch.expired()) << "the parameter holds the script memory";
        EXPECT_TRUE(shared.isShared());
        EXPECT_EQ(floatsOf(shared), (std::vector<float>{1, 2, 3, 4}));
        // The parameter reads the memory in place, so a write from outside shows up without
        // another setValue.
        watch.lock()->at(2) = 30;  // written by script in place
        EXPECT_EQ(floatsOf(shared)[2], 30);

        Parameter moved(std::move(shared));
        EXPECT_TRUE(moved.isShared());
        // Looking at the moved-from parameter is intended: the move must leave it empty, so that
        // the memory has one holder fewer.
        EXPECT_FALSE(shared.hasValue());
        Parameter copy = moved;
        // Equal addresses show that copying a shared parameter shares the memory too and does not
        // duplicate the bytes.
        EXPECT_EQ(copy.getValueData(), moved.getValueData());
    }
    EXPECT_TRUE(watch.expired()) << "the last holder let go of the script memory";
}

TEST(TechniqueTest, TakesConsecutiveIdsAndCopiesItsPasses) {
    auto* pass = new Pass("sprite", Pass::PropertyMap{}, ValueMap{});
    pass->setStage("opaque");
    Technique first("a", {pass});
    Technique second("b", {});
    // Ids come from a running counter, so no other technique may be created between these two.
    EXPECT_EQ(second.getId(), first.getId() + 1);
    EXPECT_EQ(pass->referenceCount(), 2);
    // The technique now holds the last reference and keeps the pass alive.
    pass->dropReference();

    Technique copy;
    copy.copy(first);
    // The copy takes over the id of its source but gets new pass objects. Changing a pass of the
    // copy therefore leaves the source's pass as it was.
    EXPECT_EQ(copy.getId(), first.getId());
    ASSERT_EQ(copy.getPasses().size(), 1u);
    EXPECT_NE(copy.getPasses()[0], first.getPasses()[0]);
    EXPECT_EQ(copy.getPasses()[0]->getStage(), "opaque");
}

} // namespace
} // namespace kestrel::renderer
