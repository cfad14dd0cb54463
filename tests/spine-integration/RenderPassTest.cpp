// The skeleton renderer's pass into the shared mesh buffers, drawn through the
// render flow into the game-size window: segments of one texture and blend
// mode, vertex colours, the slot range, debug records, pixels, and a node
// attached to a bone.
#include "SkeletonRenderFixture.h"

#include "middleware/MeshBuffer.h"
#include "spine-integration/AttachUtil.h"

namespace spinetest {
namespace {

TEST_F(SkeletonRenderTest, SegmentsSplitOnTextureAndBlendModeAndDrawTheSlotColours) {
    handmade();
    device->resetDrawCalls();
    scene->frame();
    // red | green (additive) | blue + white (the other page): three segments.
    ASSERT_EQ(scene->assembler->countIAs(), 3u) << logs->text();
    EXPECT_EQ(scene->assembler->getIA(0)->count, 6);
    EXPECT_EQ(scene->assembler->getIA(1)->start, 6);
    EXPECT_EQ(scene->assembler->getIA(1)->count, 6);
    EXPECT_EQ(scene->assembler->getIA(2)->start, 12);
    EXPECT_EQ(scene->assembler->getIA(2)->count, 12);
    EXPECT_EQ(device->getDrawCalls(), 3);
    EXPECT_NE(scene->assembler->getEffectAt(0)->getHash(), scene->assembler->getEffectAt(1)->getHash());

    const spine::V2F_T2F_C4B& first = writtenVertex(0);
    EXPECT_EQ((Pixel{first.r, first.g, first.b, first.a}), red);
    EXPECT_FLOAT_EQ(first.x, -250);  // region vertices in the skeleton's space
    const spine::V2F_T2F_C4B& fifth = writtenVertex(4);
    EXPECT_EQ((Pixel{fifth.r, fifth.g, fifth.b, fifth.a}), green);

    EXPECT_EQ(SkeletonScene::pixelAt(-200, 0), red);
    EXPECT_EQ(SkeletonScene::pixelAt(0, 0), green);
    EXPECT_EQ(SkeletonScene::pixelAt(200, 0), blue);
    EXPECT_EQ(SkeletonScene::pixelAt(200, 100), white);
    EXPECT_EQ(SkeletonScene::pixelAt(-400, 0), black);

    // Colour and opacity of the node reach the vertices.
    animation->setColor(kestrel::Color4B(255, 255, 255, 255));
    animation->getSkeleton()->findSlot("red")->getColor().set(1, 0, 0, 0.5f);
    scene->frame();
    const spine::V2F_T2F_C4B& faded = writtenVertex(0);
    EXPECT_EQ((Pixel{faded.r, faded.g, faded.b, faded.a}), (Pixel{255, 0, 0, 127}));
    animation->setOpacityModifyRGB(true);
    scene->frame();
    const spine::V2F_T2F_C4B& premultiplied = writtenVertex(0);
    EXPECT_EQ((Pixel{premultiplied.r, premultiplied.g, premultiplied.b, premultiplied.a}), (Pixel{127, 0, 0, 127}));
}

TEST_F(SkeletonRenderTest, SlotRangeDrawsOnlyTheSlotsFromStartToEnd) {
    handmade();
    animation->setSlotsRange(1, 2);  // green and blue
    scene->frame();
    ASSERT_EQ(scene->assembler->countIAs(), 2u);
    EXPECT_EQ(scene->assembler->getIA(0)->count, 6);
    EXPECT_EQ(scene->assembler->getIA(1)->count, 6);
    EXPECT_EQ(SkeletonScene::pixelAt(-200, 0), black);
    EXPECT_EQ(SkeletonScene::pixelAt(0, 0), green);
    EXPECT_EQ(SkeletonScene::pixelAt(200, 0), blue);
    EXPECT_EQ(SkeletonScene::pixelAt(200, 100), black);

    animation->setSlotsRange(-1, -1);
    scene->frame();
    EXPECT_EQ(scene->assembler->countIAs(), 3u);
}

TEST_F(SkeletonRenderTest, DebugRecordsAndSwitchingDebugOffLeavesOnlyTheEndCode) {
    handmade();
    EXPECT_EQ(animation->getDebugData(), nullptr);
    animation->setDebugSlotsEnabled(true);
    animation->setDebugBonesEnabled(true);
    scene->frame();
    std::vector<float> records = debugFloats();
    // Four region records (type 1, 8 floats), one bone record (type 3, 2 bones x 4), the end code.
    ASSERT_EQ(records.size(), 4u * 10 + 2 + 8 + 1) << logs->text();
    EXPECT_EQ(records[0], 1);
    EXPECT_EQ(records[1], 8);
    EXPECT_FLOAT_EQ(records[2], -250);
    EXPECT_EQ(records[40], 3);
    EXPECT_EQ(records[41], 8);
    EXPECT_FLOAT_EQ(records[42 + 4], 200);  // arm's world x
    EXPECT_FLOAT_EQ(records[42 + 6], 250);  // arm's tip: x + length
    EXPECT_EQ(records.back(), 0);
    scene->frame();
    EXPECT_EQ(debugFloats().size(), records.size()) << "a frame's records replace the previous frame's";

    animation->setDebugSlotsEnabled(false);
    animation->setDebugBonesEnabled(false);
    for (int i = 0; i < 5; ++i) scene->frame();
    EXPECT_EQ(debugFloats(), (std::vector<float>{0}));
}

TEST_F(SkeletonRenderTest, NodeAttachedToABoneFollowsIt) {
    handmade();
    auto* attach = new spine::RealTimeAttachUtil();
    animation->setAttachUtil(attach);
    attach->associateAttachedNode(animation->getSkeleton(), scene->node(1));
    attach->dropReference();
    ASSERT_EQ(attach->getAttachedBoneNodes().size(), 2u);
    ASSERT_EQ(attach->getAttachedBoneNodes()[1], scene->node(4));

    scene->moveSkeletonNode(-100, 50);
    animation->setAnimation(0, "move", false);
    scene->frame(0.5f);
    kestrel::Mat4 world = scene->node(4)->getWorldMatrix();
    EXPECT_NEAR(world.m[12], -100 + 250, 1e-3);  // arm at 200 + 50 half way through "move"
    EXPECT_NEAR(world.m[13], 50, 1e-3);
    // The drawn blue square moved with the bone.
    EXPECT_EQ(SkeletonScene::pixelAt(150, 50), blue);
    scene->frame(0.5f);
    world = scene->node(4)->getWorldMatrix();
    EXPECT_NEAR(world.m[12], -100 + 300, 1e-3);
}

} // namespace
} // namespace spinetest
