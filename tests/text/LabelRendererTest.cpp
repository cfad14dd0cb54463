// The native label renderer without a graphics device: update flags, when the
// layout is rebuilt or kept, and the content size applied after render.
#include <gtest/gtest.h>

#include "render/scene/Effect.h"
#include "text/FontAtlas.h"
#include "text/LabelLayout.h"
#include "text/LabelRenderer.h"
#include "TextTestSupport.h"

namespace kestrel {
namespace {

// Stands in for the script object: it serves two properties by name, gives an empty string for any
// other, and records every content size it is told.
struct FakeScriptSide : LabelScriptSide {
    std::string text = "Hello";
    std::string fontPath = texttest::monoFont;
    bool component = true;
    LabelRenderer* owner = nullptr;
    struct Call {
        float width, height;
        // Read through owner during the call itself, so a test can tell whether the flags had been
        // cleared before script was told.
        int32_t flagsDuringCall;
    };
    std::vector<Call> calls;

    std::string readProperty(const char* name) override {
        return std::string(name) == "string" ? text : std::string(name) == "fontPath" ? fontPath : std::string();
    }
    bool hasComponent() const override { return component; }
    void setNodeContentSize(float width, float height) override {
        calls.push_back({width, height, owner->getConfig()->updateFlags});
    }
};

class LabelRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLabelConfigDefaults(config);
        setLabelLayoutDefaults(layoutInfo);
        layoutInfo.lineHeight = 24;
        layoutInfo.width = 300;
        layoutInfo.height = 100;
        auto owned = std::make_unique<FakeScriptSide>();
        side = owned.get();
        // Must be set before the first render, since setNodeContentSize reads the flags through
        // this pointer.
        side->owner = renderer;
        // The renderer takes ownership here; side stays behind as a plain pointer through which
        // the tests change properties and read the calls.
        renderer->setScriptSide(std::move(owned));
        // The renderer works on the fixture's own structs: a test raises flags by writing config
        // and reads there what the renderer left.
        renderer->bindSharedBlocks(&config, &layoutInfo);
    }
    void TearDown() override {
        renderer->dropReference();
        effect->dropReference();
    }

    LabelRendererConfig config{};
    LabelLayoutInfo layoutInfo{};
    LabelRenderer* renderer = new LabelRenderer();
    renderer::EffectVariant* effect = new renderer::EffectVariant();
    FakeScriptSide* side = nullptr;
};

TEST_F(LabelRendererTest, NothingHappensWithoutEffectTextOrFont) {
    renderer->render();
    // -1 has every flag bit set, so all work is still pending: a render that lacks something must
    // not use up the flags.
    EXPECT_EQ(config.updateFlags, -1);
    EXPECT_EQ(renderer->getLayout(), nullptr);

    renderer->setEffect(effect);
    // Each pass blanks one property through a member pointer and puts it back, so that exactly one
    // thing is missing at a time.
    for (auto clear : {&FakeScriptSide::text, &FakeScriptSide::fontPath}) {
        const std::string kept = side->*clear;
        side->*clear = "";
        renderer->render();
        EXPECT_EQ(config.updateFlags, -1);
        EXPECT_EQ(renderer->getLayout(), nullptr);
        side->*clear = kept;
    }
    renderer->render();
    EXPECT_EQ(config.updateFlags, 0);
    ASSERT_NE(renderer->getLayout(), nullptr);
}

TEST_F(LabelRendererTest, SameEffectTwiceRaisesTheFlagOnce) {
    config.updateFlags = 0;
    renderer->setEffect(effect);
    EXPECT_EQ(config.updateFlags, 4);
    config.updateFlags = 0;
    renderer->setEffect(effect);
    EXPECT_EQ(config.updateFlags, 0);
    // One reference comes from new and one from the renderer; setting the same effect again must
    // not add a third.
    EXPECT_EQ(effect->referenceCount(), 2);
}

TEST_F(LabelRendererTest, TextFlagKeepsTheLayoutAndRebuildFlagReplacesIt) {
    renderer->setEffect(effect);
    renderer->render();
    LabelLayout* first = renderer->getLayout();
    ASSERT_NE(first, nullptr);
    const auto atlas = first->getAtlas();

    side->text = "Hello world";
    // Flag 1 alone has the text read again into the layout that exists, which is why the pointer
    // must stay the same.
    config.updateFlags = 1;
    renderer->render();
    EXPECT_EQ(renderer->getLayout(), first);
    EXPECT_EQ(renderer->getLayout()->getLines()[0].quads.size(), 11u);  // the space is an empty quad
    EXPECT_EQ(config.updateFlags, 0);

    config.fontSize = 33;
    config.updateFlags = 2;
    renderer->render();
    ASSERT_NE(renderer->getLayout(), nullptr);
    // The atlas is compared because the layout's address proves little: a new layout may be
    // allocated where a freed one was.
    EXPECT_NE(renderer->getLayout()->getAtlas(), atlas);
    EXPECT_FLOAT_EQ(renderer->getLayout()->getAtlas()->getFontSize(), 33);
    EXPECT_EQ(config.updateFlags, 0);
}

TEST_F(LabelRendererTest, ContentSizeReachesScriptAfterRenderInModesZeroAndThree) {
    renderer->setEffect(effect);
    // Two lines at the fixture's line height of 24 make the expected height 48.
    side->text = "ab\ncd";
    struct Case {
        int8_t overflow;
        bool called;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, true}}) {
        SCOPED_TRACE(int(c.overflow));
        side->calls.clear();
        layoutInfo.overflow = c.overflow;
        config.updateFlags = 2;
        renderer->render();
        ASSERT_EQ(side->calls.size(), c.called ? 1u : 0u);
        if (!c.called) continue;
        // The flags were already cleared: script runs after the layout finished.
        EXPECT_EQ(side->calls[0].flagsDuringCall, 0);
        EXPECT_FLOAT_EQ(side->calls[0].height, 2 * 24);
        // Mode 3 reports the width that was set, 300; mode 0 reports the widest line as laid out.
        const float expectedWidth = c.overflow == 3 ? 300 : renderer->getLayout()->getMaxLineWidth();
        EXPECT_FLOAT_EQ(side->calls[0].width, expectedWidth);
    }
    // Mode 3 did report above, so the missing component alone must silence the call.
    side->component = false;
    side->calls.clear();
    layoutInfo.overflow = 3;
    config.updateFlags = 2;
    renderer->render();
    EXPECT_TRUE(side->calls.empty());
}

} // namespace
} // namespace kestrel
