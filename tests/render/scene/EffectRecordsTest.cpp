// The records script fills for the scene renderer and their builders:
// passes with render state from an effect asset, typed parameters, properties
// set on an effect, and the sub-image block of a texture upload.
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Effect.h"
#include "render/scene/EffectRecords.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrel::renderer {
namespace {

using Parameter = Technique::Parameter;

// Describes the vector's storage without copying it, so the vector must outlive the result and
// must not grow while it is in use. The size is in bytes: eight floats give 32.
template <typename T>
SharedMemory memoryOf(std::vector<T>& values) {
    return SharedMemory{values.data(), values.size() * sizeof(T), values.data(), nullptr};
}

// Names the program and the stage and leaves every render state group unset.
PassRecord passOf(const char* program, const char* stage) {
    PassRecord record;
    record.programName = program;
    record.stage = stage;
    return record;
}

// The kind tells readers which member counts; the number is a double even when the parameter it
// fills is an integer or a float.
ValueRecord numberValue(double number) {
    ValueRecord value;
    value.kind = ValueRecord::Kind::Number;
    value.number = number;
    return value;
}

// Copies the description of the memory, not its bytes, so the value still refers to the caller's
// vector.
ValueRecord memoryValue(const SharedMemory& memory) {
    ValueRecord value;
    value.kind = ValueRecord::Kind::Memory;
    value.memory = memory;
    return value;
}

// type and size are passed on unchecked, which lets tests use values no parameter type has, such
// as type 42.
ParameterRecord parameterOf(const char* name, uint8_t type, uint8_t size, ValueRecord value) {
    ParameterRecord record;
    record.name = name;
    record.type = type;
    record.size = size;
    record.value = std::move(value);
    return record;
}

// Copies the parameter's bytes out as floats, four bytes each. An empty parameter gives an empty
// vector without touching its data pointer.
std::vector<float> floatsOf(const Parameter& p) {
    std::vector<float> values(p.getBytes() / 4);
    if (!values.empty()) std::memcpy(values.data(), p.getValueData(), p.getBytes());
    return values;
}

// Setting one key of a group brings in the whole group with defaults for the rest: blendSrc alone
// yields a blendDst of 771. Groups with no key given stay unset, so the pass does not claim to set
// that state.
TEST(EffectRecordsTest, PassTakesItsProgramStageAndOnlyTheGroupsGiven) {
    PassRecord record;
    record.programName = "sprite";
    record.stage = "transparent";
    record.blend = true;
    record.blendSrc = 1;
    // Giving a depth function does not switch the depth test on; DepthTest is still 0 below.
    record.depthFunc = 515;
    // The back face's write mask is enough to turn the stencil test on, while the front face's
    // state stays unset.
    record.back.writeMask = 0x0F;
    Pass* pass = makePass(record);
    EXPECT_EQ(pass->getProgramHash(), hashName("sprite"));
    EXPECT_EQ(pass->getStage(), "transparent");
    EXPECT_TRUE(pass->setsState(Pass::BlendEnabled));
    EXPECT_EQ(pass->getState(Pass::BlendSrc), 1);
    EXPECT_EQ(pass->getState(Pass::BlendDst), 771) << "a key the group lacks takes its default";
    EXPECT_EQ(pass->getState(Pass::DepthTest), 0);
    EXPECT_EQ(pass->getState(Pass::DepthFunc), 515);
    EXPECT_FALSE(pass->setsState(Pass::CullMode));
    EXPECT_FALSE(pass->setsState(Pass::StencilFuncFront));
    EXPECT_EQ(pass->getState(Pass::StencilWriteMaskBack), 0x0F);
    EXPECT_EQ(pass->getState(Pass::StencilTest), 1);
    EXPECT_TRUE(pass->getProperties().empty());
    EXPECT_TRUE(pass->getDefines().empty());
    pass->dropReference();
}

// The effect takes its passes from the first technique handed to init. A reference count of 1 on
// the pass shows that makeTechnique kept none for itself, so the technique is its sole owner.
TEST(EffectRecordsTest, TechniqueHoldsItsPassesAndAnEffectStartsWithTheFirst) {
    const TechniqueRecord first{"first", {passOf("a", "opaque"), passOf("b", "transparent")}};
    const TechniqueRecord second{"second", {passOf("c", "opaque")}};
    Technique* t1 = makeTechnique(first);
    Technique* t2 = makeTechnique(second);
    ASSERT_EQ(t1->getPasses().size(), 2u);
    EXPECT_EQ(t1->getPasses()[0]->referenceCount(), 1);
    Effect effect;
    effect.init({t1, t2});
    // The effect holds the techniques by now, so its passes remain valid after the test lets go.
    t1->dropReference();
    t2->dropReference();
    ASSERT_EQ(effect.getPasses().size(), 2u);
    EXPECT_EQ(effect.getPasses()[1]->getProgramName(), "b");
}

// Goes through the type and size combinations one by one, reusing out, so each successful call has
// to replace the previous parameter completely.
TEST(EffectRecordsTest, ParametersFollowTheirTypeAndSize) {
    std::vector<float> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    Parameter out;
    // The record states a size of 4 but the memory holds eight floats, and the count follows the
    // memory: 32 bytes / 4 = 8.
    ASSERT_TRUE(makeParameter(parameterOf("f", Parameter::FLOAT, 4, memoryValue(memoryOf(eight))), out));
    EXPECT_EQ(out.getType(), Parameter::FLOAT);
    EXPECT_EQ(out.getCount(), 8u);
    EXPECT_EQ(floatsOf(out), eight);
    EXPECT_FALSE(out.isShared()) << "a record's values are copied";

    // A single number for a four-float type fills the first component and leaves the others 0. A
    // size of 0 still gives one element.
    ASSERT_TRUE(makeParameter(parameterOf("v", Parameter::FLOAT4, 0, numberValue(2)), out));
    EXPECT_EQ(out.getCount(), 1u);
    EXPECT_EQ(floatsOf(out), (std::vector<float>{2, 0, 0, 0})) << "one number never reads past itself";

    // The fraction is cut off, not rounded: 2.9 becomes 2.
    ASSERT_TRUE(makeParameter(parameterOf("i", Parameter::INT, 1, numberValue(2.9)), out));
    EXPECT_EQ(*static_cast<const int32_t*>(out.getValueData()), 2);

    // For a vector type the count is in vectors: six integers make two INT3 values, 2 * 3 * 4 = 24
    // bytes.
    std::vector<int32_t> ints = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(makeParameter(parameterOf("i3", Parameter::INT3, 2, memoryValue(memoryOf(ints))), out));
    EXPECT_EQ(out.getCount(), 2u);
    EXPECT_EQ(out.getBytes(), 24u);

    // An unknown type is not treated as a failure: the call returns true and leaves the output
    // alone, so true does not prove that a parameter was written.
    Parameter untouched("keep", Parameter::FLOAT);
    EXPECT_TRUE(makeParameter(parameterOf("x", 42, 1, numberValue(1)), untouched));
    EXPECT_EQ(untouched.getName(), "keep");

    LogCapture logs;
    // A list of textures cannot become a float, so this mismatch returns false and is logged.
    ValueRecord textures;
    textures.kind = ValueRecord::Kind::Textures;
    EXPECT_FALSE(makeParameter(parameterOf("f", Parameter::FLOAT, 2, textures), out));
    EXPECT_TRUE(logs.contains("Convert Parameter val failed!"));
}

TEST(EffectRecordsTest, TextureParametersTakeOneTextureOrAList) {
    // These textures never get a GL name, so destroying them logs an error, which is captured
    // here.
    LogCapture quiet;
    auto* a = new Texture2D();
    auto* b = new Texture2D();
    Parameter out;
    ValueRecord one;
    one.kind = ValueRecord::Kind::Texture;
    one.texture = a;
    ASSERT_TRUE(makeParameter(parameterOf("t", Parameter::TEXTURE_2D, 1, one), out));
    EXPECT_EQ(out.getTexture(), a);
    ValueRecord list;
    list.kind = ValueRecord::Kind::Textures;
    // A null entry keeps its place, so the list has three elements and b stays at index 2.
    list.textures = {a, nullptr, b};
    ASSERT_TRUE(makeParameter(parameterOf("t", Parameter::TEXTURE_2D, 3, list), out));
    EXPECT_EQ(out.textureList().size(), 3u);
    // One reference is the test's and the other is the parameter's.
    EXPECT_EQ(b->referenceCount(), 2);
    // Releases the references the parameter holds, so the two drops below are the last ones and
    // destroy the textures.
    out = Parameter();
    a->dropReference();
    b->dropReference();
}

// An index picks a single pass and -1 picks all of them; the last argument decides whether the
// memory is shared or copied. The type comes from the property the pass already has, not from the
// value.
TEST(EffectRecordsTest, PropertySetOnOnePassOfThreeByItsType) {
    std::vector<Pass*> passes;
    for (int i = 0; i < 3; ++i) {
        Pass::PropertyMap properties;
        properties[hashName("tint")] = Parameter("tint", Parameter::FLOAT4);
        properties[hashName("alpha")] = Parameter("alpha", Parameter::FLOAT);
        passes.push_back(new Pass("sprite", properties, ValueMap{}));
    }
    auto* technique = new Technique("t", passes);
    for (Pass* pass : passes) pass->dropReference();
    Effect effect;
    effect.init({technique});
    technique->dropReference();

    std::vector<float> tint = {0.5f, 0.25f, 1, 1};
    const ValueRecord memory = memoryValue(memoryOf(tint));
    ASSERT_TRUE(setEffectProperty(effect, "tint", memory, 1, true));
    EXPECT_EQ(floatsOf(*effect.getPasses()[1]->getProperty("tint")), tint);
    // Pass 0 still reads as zeros, so the passes do not share their property values even though
    // they were built from equal maps.
    EXPECT_EQ(floatsOf(*effect.getPasses()[0]->getProperty("tint")), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_TRUE(effect.getPasses()[1]->getProperty("tint")->isShared());
    tint[0] = 0.75f;  // shared: script's later writes show
    EXPECT_EQ(floatsOf(*effect.getPasses()[1]->getProperty("tint"))[0], 0.75f);

    ASSERT_TRUE(setEffectProperty(effect, "alpha", numberValue(0.5), -1, false));
    for (const Pass* pass : effect.getPasses()) EXPECT_EQ(floatsOf(*pass->getProperty("alpha"))[0], 0.5f);

    LogCapture logs;
    // Setting a property is stricter than makeParameter, which accepts one number for a FLOAT4:
    // here the number is refused because the property needs four floats.
    EXPECT_FALSE(setEffectProperty(effect, "tint", numberValue(1), -1, false));
    EXPECT_TRUE(logs.contains("Convert parameter to float array failed!"));
    // A name that no pass has is ignored and still returns true.
    EXPECT_TRUE(setEffectProperty(effect, "nosuch", numberValue(1), -1, false));
}

// Writes every header word as four bytes, lowest first, followed by image bytes counting up from
// 0. 0x10003 becomes 03 00 01 00.
std::vector<uint8_t> subImageBlock(std::initializer_list<uint32_t> header, size_t imageBytes) {
    std::vector<uint8_t> block;
    for (uint32_t word : header) {
        for (int i = 0; i < 4; ++i) block.push_back(uint8_t(word >> (8 * i)));
    }
    for (size_t i = 0; i < imageBytes; ++i) block.push_back(uint8_t(i));
    return block;
}

// The eight header words are x, y, width, height, level, flipY, premultiplyAlpha and the image
// length. Bits above a field's width are dropped: 0x10003 gives x 3 and 0x101 gives level 1.
TEST(EffectRecordsTest, SubImageBlockIsReadAndItsStatedLengthChecked) {
    const std::vector<uint8_t> block = subImageBlock({0x10003, 4, 2, 2, 0x101, 1, 0, 16}, 16);
    Texture::SubImageOption option;
    ASSERT_TRUE(readSubImageBlock(block.data(), block.size(), option));
    EXPECT_EQ(option.x, 3u) << "low 16 bits";
    EXPECT_EQ(option.y, 4u);
    EXPECT_EQ(option.width, 2u);
    EXPECT_EQ(option.level, 1) << "low 8 bits";
    EXPECT_TRUE(option.flipY);
    EXPECT_FALSE(option.premultiplyAlpha);
    EXPECT_EQ(option.length, 16u);
    // The option points into the block just past the 32-byte header and copies nothing, so the
    // block must outlive the option.
    EXPECT_EQ(option.data, block.data() + 32);

    LogCapture logs;
    // The stated length is one more than the 16 bytes that follow the header. Accepting it would
    // let the upload read past the end of the block.
    const std::vector<uint8_t> overstated = subImageBlock({0, 0, 2, 2, 0, 0, 0, 17}, 16);
    EXPECT_FALSE(readSubImageBlock(overstated.data(), overstated.size(), option));
    EXPECT_TRUE(logs.contains("Sub-image block states 17 image bytes but holds 16")) << logs.text();
    // One byte short of the header, so the block must be refused before any word is read from it.
    EXPECT_FALSE(readSubImageBlock(block.data(), 31, option));
    EXPECT_TRUE(logs.contains("shorter than its 32-byte header")) << logs.text();
}

} // namespace
} // namespace kestrel::renderer
