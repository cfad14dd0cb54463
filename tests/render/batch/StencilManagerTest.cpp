// The stencil manager: the stencil words it writes for each stage and level,
// the stage-0 reset, and levels past the eighth refused.
#include "render/batch/StencilManager.h"
#include "render/scene/Effect.h"
#include "render/scene/Pass.h"

#include "LogCapture.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

namespace kestrel::renderer {
namespace {

// Holds the front-face stencil state of one pass. The tests fill it from braced lists by position,
// and all seven members share one type, so reordering them would silently change what each
// expected list means.
struct StencilWords {
    int32_t func, ref, mask, fail, zFail, zPass, writeMask;
};

StencilWords frontOf(const Pass& pass) {
    return {pass.getState(Pass::StencilFuncFront),   pass.getState(Pass::StencilRefFront),
            pass.getState(Pass::StencilMaskFront),   pass.getState(Pass::StencilFailOpFront),
            pass.getState(Pass::StencilZFailOpFront), pass.getState(Pass::StencilZPassOpFront),
            pass.getState(Pass::StencilWriteMaskFront)};
}

class StencilManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* pass = new Pass("sprite", Pass::PropertyMap{}, ValueMap{});
        auto* technique = new Technique("t", {pass});
        pass->dropReference();
        effect.init({technique});
        technique->dropReference();
        variant = new EffectVariant(&effect);
        stencil.reset();
    }
    void TearDown() override {
        variant->dropReference();
        stencil.reset();
    }
    // Writes the current stage into the variant, then reads it back from the first pass. The
    // written state stays in the pass, so a later call starts from what the earlier one left.
    StencilWords applied() {
        stencil.applyToEffect(variant);
        return frontOf(*variant->getPasses()[0]);
    }
    void expectWords(const StencilWords& actual, const StencilWords& expected, const char* what) {
        EXPECT_EQ(actual.func, expected.func) << what;
        EXPECT_EQ(actual.ref, expected.ref) << what;
        EXPECT_EQ(actual.mask, expected.mask) << what;
        EXPECT_EQ(actual.fail, expected.fail) << what;
        EXPECT_EQ(actual.zFail, expected.zFail) << what;
        EXPECT_EQ(actual.zPass, expected.zPass) << what;
        EXPECT_EQ(actual.writeMask, expected.writeMask) << what;
    }

    Effect effect;
    EffectVariant* variant = nullptr;
    StencilManager stencil;
};

TEST_F(StencilManagerTest, OneNormalMaskClearsThenWritesThenTestsItsBit) {
    ASSERT_TRUE(stencil.pushMask(false));
    stencil.clear();
    // The first level owns bit 1. GL_NEVER fails every fragment, so the fail operation does the
    // writing: GL_ZERO wipes the bit here, and GL_REPLACE stores ref 1 for the shape. The content
    // step then draws only where the stencil value & 1 equals 1, and keeps what is there.
    expectWords(applied(), {GL_NEVER, 1, 1, GL_ZERO, GL_KEEP, GL_KEEP, 1}, "clear");
    stencil.enterLevel();
    expectWords(applied(), {GL_NEVER, 1, 1, GL_REPLACE, GL_KEEP, GL_KEEP, 1}, "shape");
    stencil.enableMask();
    expectWords(applied(), {GL_EQUAL, 1, 1, GL_KEEP, GL_KEEP, GL_KEEP, 1}, "content");
    EXPECT_EQ(variant->getPasses()[0]->getState(Pass::StencilTest), 1);
    EXPECT_EQ(variant->getPasses()[0]->getState(Pass::StencilFuncBack), GL_EQUAL);
}

TEST_F(StencilManagerTest, NestedAndInvertedLevels) {
    stencil.pushMask(false);
    stencil.pushMask(false);
    stencil.enableMask();
    // Content must lie inside both levels, so ref and mask are 1 | 2 = 3, while the write mask
    // covers only the top level's bit, 2.
    expectWords(applied(), {GL_EQUAL, 3, 3, GL_KEEP, GL_KEEP, GL_KEEP, 2}, "two levels");
    stencil.exitMask();
    // Takes the place of the level just popped. Clearing sets the bit and the shape zeroes it, so
    // an equality test later passes outside the shape.
    stencil.pushMask(true);
    stencil.clear();
    EXPECT_EQ(applied().fail, GL_REPLACE) << "an inverted level clears with REPLACE";
    stencil.enterLevel();
    EXPECT_EQ(applied().fail, GL_ZERO) << "and draws its shape with ZERO";
}

TEST_F(StencilManagerTest, StageZeroTurnsTheTestOffAndAnEmptyStackChangesNothing) {
    // Switched on by hand, so that the 0 read afterwards can only come from applyToEffect.
    variant->getPasses()[0]->setStencilTest(1);
    stencil.applyToEffect(variant);
    EXPECT_EQ(variant->getPasses()[0]->getState(Pass::StencilTest), 0);

    stencil.enableMask();  // stage 3 without a level
    const StencilWords before = frontOf(*variant->getPasses()[0]);
    expectWords(applied(), before, "empty stack");
}

TEST_F(StencilManagerTest, NinthLevelIsRefusedAndItsExitKeepsTheOpenLevels) {
    LogCapture logs;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stencil.pushMask(false));
    EXPECT_FALSE(stencil.pushMask(false));
    EXPECT_TRUE(logs.contains("StencilManager:pushMask _maxLevel:8 is out of range\n"));
    EXPECT_EQ(stencil.levels(), 8u);
    stencil.enableMask();
    // 0x80 is 1 << 7, the bit of the eighth level.
    EXPECT_EQ(applied().writeMask, 0x80) << "content stays clipped by the eight open levels";
    // A refused push still has to be paired with an exit. This one only cancels the refusal and
    // leaves 8 levels; the next exit really pops and leaves 7.
    stencil.exitMask();  // the refused level's exit
    EXPECT_EQ(stencil.levels(), 8u);
    stencil.exitMask();
    EXPECT_EQ(stencil.levels(), 7u);
    EXPECT_EQ(stencil.getStage(), StencilManager::Enabled);
}

TEST_F(StencilManagerTest, ExitOnAnEmptyStackIsLoggedAndDisables) {
    LogCapture logs;
    stencil.enableMask();
    stencil.exitMask();
    EXPECT_TRUE(logs.contains("StencilManager:exitMask _maskStack:0 size is 0\n"));
    EXPECT_EQ(stencil.getStage(), StencilManager::Disabled);
}

} // namespace
} // namespace kestrel::renderer
