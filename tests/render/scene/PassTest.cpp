// Passes: state words inherited along the parent chain, defines and their
// hash, stages, properties and the alpha-atlas define.
#include "core/Utilities.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/scene/Pass.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

using Parameter = Technique::Parameter;

// Makes a pass without parent or properties. The caller owns its first reference and must drop it.
Pass* rootPass(const ValueMap& defines = {}) {
    return new Pass("sprite", Pass::PropertyMap{}, defines);
}

TEST(PassTest, UnsetWordsComeFromTheParentOrTheDefaults) {
    Pass* parent = rootPass();
    parent->setDepth(true, false, 515);
    Pass child("sprite", parent);
    // The child has set nothing yet. Depth words come from the parent, and words that neither has
    // set come from the defaults, such as 1029 for culling.
    EXPECT_EQ(child.getState(Pass::DepthTest), 1);
    EXPECT_EQ(child.getState(Pass::DepthFunc), 515);
    EXPECT_EQ(child.getState(Pass::CullMode), 1029);
    EXPECT_EQ(child.getState(Pass::BlendSrc), 770);
    EXPECT_EQ(child.getState(Pass::StencilTest), 2);
    EXPECT_EQ(child.getState(Pass::BlendColor), -1);

    // Setting the front stencil also turns the child's test word from the default 2 to 1. The mask
    // 0x1FF keeps its low 8 bits, giving 0xFF.
    child.setFrontStencil(514, 3, 0x1FF, 7681, 7680, 7680, 0x0F);
    EXPECT_EQ(child.getState(Pass::StencilTest), 1);
    EXPECT_EQ(child.getState(Pass::StencilMaskFront), 0xFF) << "masks are 8-bit words";
    EXPECT_EQ(child.getState(Pass::StencilRefFront), 3);
    EXPECT_EQ(parent->getState(Pass::StencilTest), 2);

    // Zero is a value like any other: it overrides the parent's 1 and does not count as unset.
    child.setDepth(false, true, 513);
    EXPECT_EQ(child.getState(Pass::DepthTest), 0);
    EXPECT_EQ(parent->getState(Pass::DepthTest), 1);
    parent->dropReference();
}

TEST(PassTest, AWordSetToAllBitsStillOverridesItsParent) {
    Pass* parent = rootPass();
    parent->setBlend(true, 32774, 1, 0, 32774, 1, 0, 0x336699FFu);
    Pass child("sprite", parent);
    // This colour has the same bits as -1, the default word. Were -1 taken to mean unset, the
    // child would wrongly show the parent's 0x336699FF, so whether a word is set cannot be told
    // from its value.
    child.setBlend(true, 32774, 1, 0, 32774, 1, 0, 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(child.getState(Pass::BlendColor)), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(parent->getState(Pass::BlendColor)), 0x336699FFu);
    parent->dropReference();
}

TEST(PassTest, ChildHoldsItsParentAlive) {
    Pass* parent = rootPass();
    parent->setStage("transparent");
    auto* child = new Pass("sprite", parent);
    parent->dropReference();  // the effect that made it lets go
    EXPECT_EQ(child->getStage(), "transparent");
    // The one reference left is the child's. Without it, the child would read its stage through a
    // destroyed parent.
    EXPECT_EQ(child->getParent()->referenceCount(), 1);
    child->dropReference();
}

TEST(PassTest, StageComesFromTheFirstPassThatNamesOne) {
    Pass* parent = rootPass();
    parent->setStage("opaque");
    Pass child("sprite", parent);
    EXPECT_EQ(child.getStage(), "opaque");
    child.setStage("transparent");
    EXPECT_EQ(child.getStage(), "transparent");
    parent->dropReference();
}

TEST(PassTest, DefinesHashIgnoresInsertionOrderAndChangesOnlyWithAValue) {
    Pass* a = rootPass({{"USE_TINT", Value(true)}, {"COUNT", Value(int32_t{3})}});
    Pass* b = rootPass();
    // The same defines go in one at a time and in the opposite order to the list above, and must
    // give the same hash.
    b->define("COUNT", Value(int32_t{3}));
    b->define("USE_TINT", Value(true));
    EXPECT_EQ(a->getDefinesHash(), b->getDefinesHash());
    const uint32_t before = a->getDefinesHash();
    // Defining the same value again must keep the hash, while 4 in place of 3 must change it.
    a->define("COUNT", Value(int32_t{3}));
    EXPECT_EQ(a->getDefinesHash(), before);
    a->define("COUNT", Value(int32_t{4}));
    EXPECT_NE(a->getDefinesHash(), before);
    a->dropReference();
    b->dropReference();
}

TEST(PassTest, ExtractDefinesRunsFromTheRootAndFoldsEachHash) {
    Pass* root = rootPass({{"A", Value(int32_t{1})}});
    Pass child("sprite", root);
    child.define("B", Value(true));
    // A starting value other than 0 shows that the hashes are folded into what the caller passes
    // in, not written over it.
    uint32_t hash = 7;
    std::vector<const ShaderDefines*> list;
    child.extractDefines(hash, list);
    ASSERT_EQ(list.size(), 2u);
    // The list points at the passes' own defines and does not copy them, so it must not outlive
    // the passes. The root comes first.
    EXPECT_EQ(list[0], &root->getDefines());
    EXPECT_EQ(list[1], &child.getDefines());
    uint32_t expected = 7;
    // The expected hash is folded in the same order, root then child, starting from the same 7.
    hashCombine(expected, root->getDefinesHash());
    hashCombine(expected, child.getDefinesHash());
    EXPECT_EQ(hash, expected);
    EXPECT_NE(child.getDefine("A"), nullptr);
    EXPECT_EQ(child.getDefine("C"), nullptr);
    root->dropReference();
}

TEST(PassTest, TexturePropertyIsCopiedFromTheParentBeforeItChanges) {
    LogCapture quiet;
    Texture2D* mine = new Texture2D();
    Texture2D* atlas = new Texture2D();
    atlas->setAlphaAtlas(true);
    Pass::PropertyMap properties;
    properties[hashName("mainTexture")] = Parameter("mainTexture", Parameter::TEXTURE_2D);
    properties[hashName("tint")] = Parameter("tint", Parameter::FLOAT);
    auto* parent = new Pass("sprite", properties, ValueMap{});
    Pass child("sprite", parent);

    // The child has no mainTexture of its own yet. Its first write makes a copy of the parent's
    // property and changes that, so the parent still has no texture.
    child.setProperty("mainTexture", mine);
    EXPECT_EQ(child.getProperty("mainTexture")->getTexture(), mine);
    EXPECT_EQ(parent->getProperty("mainTexture")->getTexture(), nullptr);
    // An ordinary texture adds no define. It appears with the first alpha atlas, and afterwards
    // goes to false instead of being removed.
    EXPECT_EQ(child.getDefine("CC_USE_ALPHA_ATLAS_mainTexture"), nullptr);

    child.setProperty("mainTexture", atlas);
    ASSERT_NE(child.getDefine("CC_USE_ALPHA_ATLAS_mainTexture"), nullptr);
    EXPECT_TRUE(child.getDefine("CC_USE_ALPHA_ATLAS_mainTexture")->toBool());
    child.setProperty("mainTexture", mine);
    EXPECT_FALSE(child.getDefine("CC_USE_ALPHA_ATLAS_mainTexture")->toBool()) << "defined once, it follows the flag";

    // Earlier lines are cleared so that the message checked next can only come from the calls
    // below.
    quiet.clear();
    // The property is a FLOAT, so giving it a texture is refused with a log line.
    child.setProperty("tint", mine);
    EXPECT_TRUE(quiet.contains("D/renderer (412): Not support Parameter::setValue with type : 13\n"));
    // With a texture, a name unknown to both child and parent is ignored and no property is made
    // for it.
    child.setProperty("missing", mine);
    EXPECT_EQ(child.getProperty("missing"), nullptr);
    parent->dropReference();
    mine->dropReference();
    atlas->dropReference();
}

TEST(PassTest, CopyTakesEverythingIncludingTheParent) {
    Pass* parent = rootPass();
    Pass original("sprite", parent);
    original.setStage("opaque");
    original.setCullMode(0);
    original.define("X", Value(int32_t{2}));
    // Setting a whole Parameter, in contrast, adds a property that neither pass had.
    original.setProperty("f", Parameter("f", Parameter::FLOAT));
    Pass copy;
    copy.copy(original);
    EXPECT_EQ(copy.getParent(), parent);
    EXPECT_EQ(copy.getProgramHash(), hashName("sprite"));
    // Zero differs from the default of 1029, so it shows that the copied word was really set.
    EXPECT_EQ(copy.getState(Pass::CullMode), 0);
    EXPECT_EQ(copy.getDefinesHash(), original.getDefinesHash());
    EXPECT_NE(copy.getProperty("f"), nullptr);
    // The three references are the creator's, the original's and the copy's. The copy must take
    // its own, since each child releases its parent when it goes.
    EXPECT_EQ(parent->referenceCount(), 3);
    parent->dropReference();
}

} // namespace
} // namespace kestrel::renderer
