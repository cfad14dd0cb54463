// Effects and effect variants: operations on one pass or all of them, the
// messages of bad pass indices, the dirty mark, techniques, and variants that
// inherit from their effect's passes and hold the effect.
#include "render/gfx/NameHash.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

using Parameter = Technique::Parameter;

// An effect of one technique whose passes each have a FLOAT property "alpha".
Effect* effectWithPasses(size_t passes) {
    // The passes live in a plain list because their references are dropped below, once the
    // technique has been built from them.
    std::vector<Pass*> list;
    for (size_t i = 0; i < passes; ++i) {
        Pass::PropertyMap properties;
        // No value is given, so alpha reads as 0.0f until a test sets it.
        properties[hashName("alpha")] = Parameter("alpha", Parameter::FLOAT);
        list.push_back(new Pass("sprite", properties, ValueMap{}));
    }
    auto* technique = new Technique("t", list);
    // Each new object starts with one reference, held here. The technique keeps the passes and the
    // effect keeps the technique, so the local references are dropped once the new holder exists.
    // Dropping them earlier would destroy the objects. The effect goes out with its first
    // reference still on it, which the caller must drop.
    for (Pass* pass : list) pass->dropReference();
    auto* effect = new Effect();
    effect->init({technique});
    technique->dropReference();
    return effect;
}

// The pass must have a FLOAT alpha, either its own or one from its parent, since the result is
// dereferenced without a null test. For a variant's pass that has not set alpha, this reads the
// value of the effect's pass.
float alphaOf(const Pass* pass) {
    return *static_cast<const float*>(pass->getProperty("alpha")->getValueData());
}

TEST(EffectTest, PassIndexChoosesOnePassOrAll) {
    Effect* effect = effectWithPasses(2);
    // The mark is cleared first, so that finding it set below can only come from setProperty.
    effect->setDirty(false);
    const float half = 0.5f;
    // The last argument is the pass index: 1 changes the second pass and leaves the first at 0.0f.
    effect->setProperty("alpha", Parameter("alpha", Parameter::FLOAT, &half, 1), 1);
    EXPECT_EQ(alphaOf(effect->getPasses()[0]), 0.0f);
    EXPECT_EQ(alphaOf(effect->getPasses()[1]), 0.5f);
    EXPECT_TRUE(effect->isDirty());

    LogCapture logs;
    effect->setDirty(false);
    // With two passes the valid indices are 0 and 1, so 2 is the first bad one. The call logs the
    // index and must leave the dirty mark alone.
    effect->setProperty("alpha", Parameter("alpha", Parameter::FLOAT, &half, 1), 2);
    EXPECT_TRUE(logs.contains("D/renderer (109): EffectBase::setProperty error passIdx [2]\n"));
    EXPECT_FALSE(effect->isDirty());

    // Index -1 means all passes, so both must take the new depth function.
    effect->setDepth(true, true, 515, -1);
    for (Pass* pass : effect->getPasses()) EXPECT_EQ(pass->getState(Pass::DepthFunc), 515);
    effect->dropReference();
}

// The effect has one pass, so index 5 is out of range for every call. Each operation has a message
// of its own, with its own number and name, and the calls must return without touching the pass.
TEST(EffectTest, EveryOperationLogsItsOwnBadIndexMessage) {
    Effect* effect = effectWithPasses(1);
    LogCapture logs;
    effect->define("A", Value(true), 5);
    effect->getDefine("A", 5);
    effect->getProperty("alpha", 5);
    effect->setBlend(true, 0, 0, 0, 0, 0, 0, 0, 5);
    effect->setCullMode(0, 5);
    effect->setDepth(true, true, 0, 5);
    // The cast selects the texture overload, whose message carries number 129, while the Parameter
    // overload logs 109.
    effect->setProperty("alpha", static_cast<Texture*>(nullptr), 5);
    effect->setStencil(0, 0, 0, 0, 0, 0, 0, 5);
    // Of the negative indices, -1 stands for all passes; -2 is refused like one that is too large.
    effect->setStencilTest(false, -2);
    for (const char* line : {"D/renderer (66): EffectBase::define error passIdx [5]",
                             "D/renderer (43): EffectBase::getDefine error passIdx [5]",
                             "D/renderer (86): EffectBase::getProperty error passIdx [5]",
                             "D/renderer (167): EffectBase::setBlend error passIdx [5]",
                             "D/renderer (149): EffectBase::setCullMode error passIdx [5]",
                             "D/renderer (222): EffectBase::setDepth error passIdx [5]",
                             "D/renderer (129): EffectBase::setProperty error passIdx [5]",
                             "D/renderer (203): EffectBase::setStencil error passIdx [5]",
                             "D/renderer (185): EffectBase::setStencilTest error passIdx [-2]"}) {
        EXPECT_TRUE(logs.contains(line)) << line << "\n" << logs.text();
    }
    // The word still has its default, although setCullMode was called with 0 for pass 5.
    EXPECT_EQ(effect->getPasses()[0]->getState(Pass::CullMode), 1029);
    effect->dropReference();
}

TEST(EffectTest, GetDefineOverAllPassesTakesTheFirstThatHasIt) {
    Effect* effect = effectWithPasses(2);
    // The two passes get different values, so the result shows which pass answered: without an
    // index the search starts at pass 0 and gives 1, and with index 1 it gives 2.
    effect->define("N", Value(int32_t{1}), 0);
    effect->define("N", Value(int32_t{2}), 1);
    ASSERT_NE(effect->getDefine("N"), nullptr);
    EXPECT_EQ(effect->getDefine("N")->toInt(), 1);
    EXPECT_EQ(effect->getDefine("N", 1)->toInt(), 2);
    // A name that no pass defines gives null, not a default value.
    EXPECT_EQ(effect->getDefine("M"), nullptr);
    effect->dropReference();
}

TEST(EffectTest, StencilSetsBothFacesAndStencilTestOnlyItsWord) {
    Effect* effect = effectWithPasses(1);
    // No index is given, so the call goes to all passes. One set of arguments fills the front and
    // back words alike.
    effect->setStencil(514, 1, 0xFF, 7680, 7680, 7681, 0x01);
    const Pass* pass = effect->getPasses()[0];
    EXPECT_EQ(pass->getState(Pass::StencilFuncFront), 514);
    EXPECT_EQ(pass->getState(Pass::StencilFuncBack), 514);
    EXPECT_EQ(pass->getState(Pass::StencilZPassOpBack), 7681);
    // setStencil has also switched the test on; no separate setStencilTest(true) was needed.
    EXPECT_EQ(pass->getState(Pass::StencilTest), 1);
    effect->setStencilTest(false);
    EXPECT_EQ(pass->getState(Pass::StencilTest), 0);
    // Switching the test off leaves the functions stored, so they are still there if it is
    // switched on again.
    EXPECT_EQ(pass->getState(Pass::StencilFuncFront), 514);
    effect->dropReference();
}

TEST(EffectTest, CopyAppendsTechniquesAndSwitchingIgnoresBadIndices) {
    Effect* source = effectWithPasses(1);
    Effect target;
    target.copy(*source);
    // The second copy adds to the first instead of replacing it: one technique copied twice gives
    // two. The current technique stays the one that arrived first.
    target.copy(*source);
    ASSERT_EQ(target.getTechniques().size(), 2u);
    EXPECT_EQ(target.getCurrentTechnique(), target.getTechniques()[0]);
    // The passes are copied as new objects, so changes to the target do not reach the source.
    EXPECT_NE(target.getPasses()[0], source->getPasses()[0]);
    target.switchTechnique(1);
    EXPECT_EQ(target.getCurrentTechnique(), target.getTechniques()[1]);
    // With two techniques, 2 is just past the end and -1 just before the start. Both calls leave
    // technique 1 current.
    target.switchTechnique(2);
    target.switchTechnique(-1);
    EXPECT_EQ(target.getCurrentTechnique(), target.getTechniques()[1]);
    target.clear();
    EXPECT_TRUE(target.getPasses().empty());
    source->dropReference();
}

TEST(EffectVariantTest, InheritsFromTheEffectUntilItOverrides) {
    Effect* effect = effectWithPasses(1);
    effect->setDepth(true, false, 513);
    EffectVariant variant(effect);
    ASSERT_EQ(variant.getPasses().size(), 1u);
    // The variant's pass is a new object whose parent is the effect's pass. It reads 1 for the
    // depth test from that parent until it gets a word of its own.
    Pass* own = variant.getPasses()[0];
    EXPECT_EQ(own->getParent(), effect->getPasses()[0]);
    EXPECT_EQ(own->getState(Pass::DepthTest), 1);
    variant.setDepth(false, false, 513);
    EXPECT_EQ(own->getState(Pass::DepthTest), 0);
    // The override is written to the variant's pass alone, so other users of the effect keep their
    // depth test.
    EXPECT_EQ(effect->getPasses()[0]->getState(Pass::DepthTest), 1);
    effect->dropReference();
}

TEST(EffectVariantTest, HoldsItsEffectSoThePassesItInheritsStay) {
    Effect* effect = effectWithPasses(1);
    effect->define("KEPT", Value(true));
    auto* variant = new EffectVariant(effect);
    // One reference is from new and the other is the variant's.
    EXPECT_EQ(effect->referenceCount(), 2);
    effect->dropReference();  // script lets go of the effect
    EXPECT_EQ(variant->getEffect()->referenceCount(), 1);
    EXPECT_NE(variant->getPasses()[0]->getDefine("KEPT"), nullptr);
    // Even a technique the effect drops keeps the passes the variant inherits from.
    variant->getEffect()->clear();
    EXPECT_NE(variant->getPasses()[0]->getDefine("KEPT"), nullptr);
    variant->dropReference();
}

TEST(EffectVariantTest, CopyMakesDistinctPassesWithTheSameParents) {
    Effect* effect = effectWithPasses(2);
    EffectVariant source(effect);
    source.updateHash(1.5);
    EffectVariant copy;
    // The copy takes over the effect and makes its own passes. These point at the effect's passes
    // as parents, not at the source's passes.
    copy.copy(source);
    EXPECT_EQ(copy.getEffect(), effect);
    ASSERT_EQ(copy.getPasses().size(), 2u);
    EXPECT_NE(copy.getPasses()[0], source.getPasses()[0]);
    EXPECT_EQ(copy.getPasses()[0]->getParent(), source.getPasses()[0]->getParent());
    const float one = 1.0f;
    // Without an index both passes of the copy are set. The source still reads 0.0f from the
    // shared parent, which shows that the write stopped at the copy's own passes.
    copy.setProperty("alpha", Parameter("alpha", Parameter::FLOAT, &one, 1));
    EXPECT_EQ(alphaOf(copy.getPasses()[1]), 1.0f);
    EXPECT_EQ(alphaOf(source.getPasses()[1]), 0.0f);
    EXPECT_EQ(source.getHash(), 1.5);
    effect->dropReference();
}

} // namespace
} // namespace kestrel::renderer
