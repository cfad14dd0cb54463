// The scene renderer's records read from script values: shader templates,
// typed parameters, property maps, techniques with their passes' render
// state and effect assets; which fields are read, what an absent field gives
// and which kinds are refused with which line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RendererScriptSupport.h"
#include "render/gfx/NameHash.h"
#include "render/scene/Pass.h"
#include "render/scene/Technique.h"
#include "scripting/manual/RendererRecords.h"

namespace kestrel::test {
namespace {

using renderer::Pass;
using Parameter = renderer::Technique::Parameter;

// Converters are called directly from C++ on values evaluated from script text, so a check sees
// both the returned bool and what was left in the out argument. Techniques made on the way are
// kept until TearDown, because a converted technique comes with a reference the caller must drop.
class RendererRecords : public RendererScriptTest {
protected:
    // The parentheses make script read a leading brace as an object; without them "{ id: 1 }"
    // would be a block and give 1.
    se::Value value(const std::string& text) { return eval("(" + text + ")"); }
    bool logged(const std::string& text) const { return log.errorText.find(text) != std::string::npos; }
    // Copies the raw bytes out as 4-byte floats, so the length comes from the stored size and not
    // from the parameter's count. The empty case skips memcpy, which must not be given a null
    // pointer even for 0 bytes.
    std::vector<float> floats(const Parameter& parameter) {
        std::vector<float> out(parameter.getBytes() / 4);
        if (!out.empty()) std::memcpy(out.data(), parameter.getValueData(), out.size() * 4);
        return out;
    }
    std::vector<int32_t> ints(const Parameter& parameter) {
        std::vector<int32_t> out(parameter.getBytes() / 4);
        if (!out.empty()) std::memcpy(out.data(), parameter.getValueData(), out.size() * 4);
        return out;
    }
    // The one technique of a one-technique asset; the asset's reference goes
    // with the test's release below.
    renderer::Technique* technique(const std::string& passes) {
        // Stays null when the conversion fails, so callers check the result before they use it.
        // Only a technique that was made is put in held.
        renderer::Technique* made = nullptr;
        EXPECT_TRUE(seval_to_EffectTechnique(value("{ _passes: [" + passes + "] }"), &made)) << passes;
        if (made) held.push_back(made);
        return made;
    }
    // The references go before the base fixture is torn down, so the techniques are released while
    // what it set up still exists.
    void TearDown() override {
        for (renderer::Technique* one : held) one->dropReference();
        RendererScriptTest::TearDown();
    }
    // Raw pointers, one reference for each entry. A technique entered twice would be released
    // twice.
    std::vector<renderer::Technique*> held;
};

TEST_F(RendererRecords, ShaderTemplatesLoseTheirPrecisionAndRefuseBadFields) {
    se::ScopedHandleScope scope;
    renderer::ProgramLib::Template one;
    // Covers both uses of precision: the statement is removed whole, even with uneven spaces
    // before its semicolon, and a qualifier in a declaration is dropped with the space after it.
    // So "uniform highp vec4 c;" becomes "uniform vec4 c;", while the line break after the removed
    // statement stays.
    ASSERT_TRUE(seval_to_ProgramLib_Template(
        value("{ id: 7, name: 'sprite', vert: 'precision mediump float;\\nuniform highp vec4 c;',"
              "  frag: 'precision  highp   float  ;void main() { lowp vec4 x; }', defines: [{ name: 'USE_TINT' }] }"),
        &one));
    EXPECT_EQ(one.id, 7u);
    EXPECT_EQ(one.name, "sprite");
    EXPECT_EQ(one.vert, "\nuniform vec4 c;");
    EXPECT_EQ(one.frag, "void main() { vec4 x; }");
    EXPECT_EQ(one.defines.size(), 1u);

    // Every field is optional: an empty object is an empty template.
    renderer::ProgramLib::Template empty;
    EXPECT_TRUE(seval_to_ProgramLib_Template(value("{}"), &empty));
    EXPECT_EQ(empty.id, 0u);
    EXPECT_TRUE(empty.name.empty() && empty.vert.empty() && empty.frag.empty());

    struct Refusal {
        const char* script;
        const char* line;
    };
    // A field may be absent, but one that is present with the wrong kind refuses the whole
    // template. The line names the field, or the template when the value is no object.
    for (const Refusal& refusal : {Refusal{"5", "Convert parameter to ProgramLib Template failed!"},
                                   Refusal{"{ id: 'seven' }", "Convert id failed!"},
                                   Refusal{"{ id: 1, defines: 4 }", "Convert defines failed!"}}) {
        log.clear();
        renderer::ProgramLib::Template out;
        EXPECT_FALSE(seval_to_ProgramLib_Template(value(refusal.script), &out)) << refusal.script;
        EXPECT_TRUE(logged(refusal.line)) << refusal.script << ": " << log.errorText;
    }

    // A list keeps the templates that convert and skips the others.
    log.clear();
    std::vector<renderer::ProgramLib::Template> list;
    // Of the four elements, 3 is no object and 'x' is no id, so ids 1 and 4 remain, in order. The
    // call still returns true: a caller learns of skipped templates only from the log and the
    // shorter list.
    EXPECT_TRUE(seval_to_std_vector_ProgramLib_Template(value("[{ id: 1 }, 3, { id: 'x' }, { id: 4, name: 'b' }]"),
                                                        &list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[1].name, "b");
    EXPECT_TRUE(logged("Convert id failed!"));
    // Only a value that is no array makes the list conversion fail; a single template is not taken
    // as a list of one.
    EXPECT_FALSE(seval_to_std_vector_ProgramLib_Template(value("{ id: 1 }"), &list));
    EXPECT_TRUE(logged("Convert parameter to vector of ProgramLib Template failed!"));
}

TEST_F(RendererRecords, ParametersTakeTheirValuesByType) {
    se::ScopedHandleScope scope;
    // The same parameter is filled again and again below, so a conversion that left an old name,
    // type or value behind would show in the next check.
    Parameter p;
    // Size other than 1: the values are the bytes / 4 / elements per value.
    ASSERT_TRUE(seval_to_TechniqueParameter(
        value("{ name: 'weights', type: 13, size: 4, value: new Float32Array([1, 2, 3, 4, 5, 6, 7, 8]) }"), &p));
    EXPECT_EQ(p.getName(), "weights");
    EXPECT_EQ(p.getType(), Parameter::FLOAT);
    // The data decides, not the size field: 8 floats are 32 bytes, and 32 / 4 / 1 element gives 8
    // values although size says 4.
    EXPECT_EQ(p.getCount(), 8u);
    EXPECT_EQ(floats(p), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

    ASSERT_TRUE(seval_to_TechniqueParameter(
        value("{ name: 'offsets', type: 6, size: 2, value: new Int32Array([1, -2, 3, -4]) }"), &p));
    // Two elements make one value here: 16 bytes / 4 / 2 gives 2.
    EXPECT_EQ(p.getCount(), 2u);
    EXPECT_EQ(ints(p), (std::vector<int32_t>{1, -2, 3, -4}));

    // One number for a four-element type: one value, nothing read past it.
    ASSERT_TRUE(seval_to_TechniqueParameter(value("{ name: 'tint', type: 16, value: 2 }"), &p));
    EXPECT_EQ(p.getCount(), 1u);
    // The number fills the first element and the other three are zero. The full 16 bytes must
    // exist, since the type has four elements.
    EXPECT_EQ(floats(p), (std::vector<float>{2, 0, 0, 0}));
    ASSERT_TRUE(seval_to_TechniqueParameter(value("{ name: 'n', type: 5, value: -3.7 }"), &p));
    // The fraction is cut towards zero, as a C++ cast does, so -3.7 gives -3 and not -4.
    EXPECT_EQ(ints(p), (std::vector<int32_t>{-3}));

    // An ArrayBuffer gives its bytes as a typed array does.
    ASSERT_TRUE(seval_to_TechniqueParameter(
        value("{ name: 'pair', type: 14, size: 2, value: new Float32Array([0.5, 1.5, 2.5, 3.5]).buffer }"), &p));
    EXPECT_EQ(p.getCount(), 2u);
    EXPECT_EQ(floats(p), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));

    // Size 1 without a number value: one zero value, whatever the value is.
    for (const char* other : {"{ name: 'a', type: 13, size: 1 }", "{ name: 'a', type: 13, size: 1, value: {} }",
                              "{ name: 'a', type: 13, size: 1, value: 'text' }"}) {
        log.clear();
        // A new parameter for each case, so the zero has to come from the conversion and cannot be
        // left over from an earlier value.
        Parameter zero;
        EXPECT_TRUE(seval_to_TechniqueParameter(value(other), &zero)) << other << ": " << log.errorText;
        EXPECT_EQ(floats(zero), (std::vector<float>{0})) << other;
    }

    // A texture object marker: a 2D texture parameter with no name; a plain
    // object that is not a bound texture gives a null texture.
    ASSERT_TRUE(seval_to_TechniqueParameter(value("{ name: 'ignored', type: 13, updateSubImage: null }"), &p));
    // The mere presence of updateSubImage decides, even with null as its value. It goes before the
    // type field, so the 13 is not used and the name is not read.
    EXPECT_EQ(p.getType(), Parameter::TEXTURE_2D);
    EXPECT_EQ(p.getName(), "");
    EXPECT_EQ(p.getTexture(), nullptr);

    // A type without values leaves the parameter as it was.
    Parameter kept("kept", Parameter::FLOAT2);
    // Returns true although nothing was stored. A caller cannot tell this from a real conversion
    // by the result, and must not expect the out argument to be new.
    EXPECT_TRUE(seval_to_TechniqueParameter(value("{ name: 'other', type: 50, value: 1 }"), &kept));
    EXPECT_EQ(kept.getName(), "kept");
    EXPECT_EQ(kept.getType(), Parameter::FLOAT2);
}

TEST_F(RendererRecords, ParametersRefuseWrongKinds) {
    se::ScopedHandleScope scope;
    struct Refusal {
        const char* script;
        const char* line;
    };
    // The last row shows that a plain script array is no source of values: four floats have to
    // come as a typed array or a buffer, and only a single number is taken bare.
    for (const Refusal& refusal :
         {Refusal{"'tint'", "Convert parameter to TechniqueParameter failed!"},
          Refusal{"{ name: 't', type: 'float' }", "Convert Parameter type failed!"},
          Refusal{"{ name: 't', type: 13, size: {} }", "Convert Parameter size failed!"},
          Refusal{"{ name: 't', type: 16, value: [1, 2, 3, 4] }", "Convert Parameter val failed!"}}) {
        log.clear();
        // Starts with a known name so the check after the refusal can prove that a failed
        // conversion wrote nothing, even where name was read before the bad field.
        Parameter out("before", Parameter::FLOAT);
        EXPECT_FALSE(seval_to_TechniqueParameter(value(refusal.script), &out)) << refusal.script;
        EXPECT_TRUE(logged(refusal.line)) << refusal.script << ": " << log.errorText;
        EXPECT_EQ(out.getName(), "before") << refusal.script;
    }
}

TEST_F(RendererRecords, PropertyMapsKeyByNameHashAndSkipWhatIsNoObject) {
    se::ScopedHandleScope scope;
    Pass::PropertyMap map;
    ASSERT_TRUE(seval_to_EffectProperty(
        value("{ tint: { name: 'tint', type: 16, value: new Float32Array([1, 0, 0, 1]) }, skipped: 3, alpha: null,"
              "  bad: { name: 'bad', type: 'x' } }"),
        &map));
    // The map is keyed by the hash of the name, not by the text. The count is asserted first
    // because at() throws when the key is missing.
    ASSERT_EQ(map.count(renderer::hashName("tint")), 1u);
    EXPECT_EQ(map.at(renderer::hashName("tint")).getName(), "tint");
    EXPECT_EQ(map.count(renderer::hashName("skipped")), 0u);
    EXPECT_EQ(map.count(renderer::hashName("alpha")), 0u);
    // A parameter that fails to convert is still entered, as it was left.
    EXPECT_EQ(map.count(renderer::hashName("bad")), 1u);

    // Null is a valid way to say "no properties": it succeeds and empties the map, which still
    // holds the entries of the call above. A string is refused instead.
    EXPECT_TRUE(seval_to_EffectProperty(value("null"), &map));
    EXPECT_TRUE(map.empty());
    log.clear();
    EXPECT_FALSE(seval_to_EffectProperty(value("'tint'"), &map));
    EXPECT_TRUE(logged("Convert parameter to EffectProperty failed!"));
}

TEST_F(RendererRecords, PassesReadTheirNamesAndOnlyStateOfTheRightKind) {
    se::ScopedHandleScope scope;
    renderer::Technique* plain = technique("{ _programName: 'sprite', _stage: 'opaque' }");
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->getPasses().size(), 1u);
    const Pass* pass = plain->getPasses()[0];
    EXPECT_EQ(pass->getProgramName(), "sprite");
    EXPECT_EQ(pass->getStage(), "opaque");
    EXPECT_TRUE(pass->getProperties().empty());
    // Without defines in the script, the hash must equal that of a newly made pass, or two equal
    // passes would look different.
    EXPECT_EQ(pass->getDefinesHash(), Pass().getDefinesHash());
    // An absent field leaves its state word unset, which is not the same as set to zero. Later
    // readers depend on setsState to tell the two apart.
    for (int word = 0; word < Pass::StateCount; ++word) EXPECT_FALSE(pass->setsState(word)) << word;

    // Names that are no strings give empty names.
    renderer::Technique* unnamed = technique("{ _programName: 5, _stage: 2 }, { _programName: undefined }");
    ASSERT_NE(unnamed, nullptr);
    // Both passes exist although neither has a usable program name: a bad name does not drop the
    // pass, and the second one has no stage field at all.
    ASSERT_EQ(unnamed->getPasses().size(), 2u);
    EXPECT_EQ(unnamed->getPasses()[0]->getProgramName(), "");
    EXPECT_EQ(unnamed->getPasses()[0]->getStage(), "");
    EXPECT_EQ(unnamed->getPasses()[1]->getProgramName(), "");

    struct StateCase {
        const char* key;
        const char* script;
        int word;
        // False means that a value of the wrong kind is passed over: the pass is still made and
        // the word stays unset. The expected value is then not looked at.
        bool taken;
        int32_t expected;
    };
    // Kinds are strict: the string '1029' is not parsed, and the number 1 is no boolean for
    // _blend. Enum values keep their low 16 bits, so 0x10302 becomes 0x0302, while colour, stencil
    // reference and masks keep all their bits, as 0x12345 shows.
    const StateCase cases[] = {
        {"_cullMode", "0x10405", Pass::CullMode, true, 0x0405},  // cut to 16 bits
        {"_cullMode", "'1029'", Pass::CullMode, false, 0},
        {"_blend", "true", Pass::BlendEnabled, true, 1},
        {"_blend", "1", Pass::BlendEnabled, false, 0},
        {"_blendSrc", "0x10302", Pass::BlendSrc, true, 0x0302},
        {"_blendColor", "0x80000001", Pass::BlendColor, true, int32_t(0x80000001u)},  // full 32 bits
        {"_depthTest", "true", Pass::DepthTest, true, 1},
        {"_depthWrite", "'yes'", Pass::DepthWrite, false, 0},
        {"_depthFunc", "0x10203", Pass::DepthFunc, true, 0x0203},
        {"_stencilFuncFront", "0x10207", Pass::StencilFuncFront, true, 0x0207},
        {"_stencilRefFront", "0x12345", Pass::StencilRefFront, true, 0x12345},
        {"_stencilWriteMaskFront", "0xff", Pass::StencilWriteMaskFront, true, 0xff},
        {"_stencilZPassOpBack", "0x11E01", Pass::StencilZPassOpBack, true, 0x1E01},
        {"_stencilMaskBack", "0xf0", Pass::StencilMaskBack, true, 0xf0},
        {"_stencilFailOpBack", "null", Pass::StencilFailOpBack, false, 0},
    };
    for (const StateCase& c : cases) {
        // The state field is the only one besides the name, so the word read below can come from
        // no other field.
        renderer::Technique* made = technique(std::string("{ _programName: 'p', ") + c.key + ": " + c.script + " }");
        ASSERT_NE(made, nullptr) << c.key;
        const Pass* one = made->getPasses()[0];
        EXPECT_EQ(one->setsState(c.word), c.taken) << c.key << " = " << c.script;
        if (c.taken) EXPECT_EQ(one->getState(c.word), c.expected) << c.key << " = " << c.script;
    }
}

TEST_F(RendererRecords, TechniquesAndAssetsStopAtTheFirstBadTechnique) {
    se::ScopedHandleScope scope;
    // Pass elements that are no objects are skipped.
    renderer::Technique* some = technique("3, { _programName: 'a' }, null");
    ASSERT_NE(some, nullptr);
    // The 3 and the null take no place in the list, so a pass's index may differ from its index in
    // the script array.
    EXPECT_EQ(some->getPasses().size(), 1u);

    // No "_passes": false, no line, the out pointer left alone.
    renderer::Technique* untouched = some;
    log.clear();
    EXPECT_FALSE(seval_to_EffectTechnique(value("{ _name: 'x' }"), &untouched));
    EXPECT_FALSE(seval_to_EffectTechnique(value("{ _passes: 4 }"), &untouched));
    EXPECT_EQ(untouched, some);
    // Missing or wrong "_passes" fails silently, so the caller has only the returned false to go
    // by. A value that is no object, next, does log.
    EXPECT_EQ(log.errorText, "");
    EXPECT_FALSE(seval_to_EffectTechnique(value("7"), &untouched));
    EXPECT_TRUE(logged("Convert Effect Technique failed!"));

    log.clear();
    std::vector<renderer::Technique*> techniques;
    // Traced in order: the first element gives technique a, 5 is no object and is skipped, the
    // third gives b, and "_passes: 1" fails and ends the walk, so c is never reached. The call
    // returns false with two techniques already in the vector.
    EXPECT_FALSE(seval_to_EffectAsset(
        value("[{ _passes: [{ _programName: 'a' }] }, 5, { _passes: [{ _programName: 'b' }] }, { _passes: 1 },"
              "  { _passes: [{ _programName: 'c' }] }]"),
        &techniques));
    EXPECT_TRUE(logged("Effect Technique Create Failed!"));
    ASSERT_EQ(techniques.size(), 2u);  // the two before the bad one stay
    EXPECT_EQ(techniques[0]->getPasses()[0]->getProgramName(), "a");
    EXPECT_EQ(techniques[1]->getPasses()[0]->getProgramName(), "b");
    // Even after a failed call the caller owns what the vector holds, so both references are
    // handed to held and dropped in TearDown.
    held.insert(held.end(), techniques.begin(), techniques.end());

    log.clear();
    std::vector<renderer::Technique*> none;
    // An asset has to be an array of techniques; a single technique object is refused and the
    // vector stays empty.
    EXPECT_FALSE(seval_to_EffectAsset(value("{ _passes: [] }"), &none));
    EXPECT_TRUE(logged("Convert Effect Asset Failed!"));
    EXPECT_TRUE(none.empty());
}

} // namespace
} // namespace kestrel::test
