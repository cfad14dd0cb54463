// The armature display on a real device, driven as the render flow drives the
// middleware manager: slot geometry and texture coordinates, segments by
// texture and blend mode, colours, batching, events, debug bones, and a real
// export animating.
#include "ArmatureFixture.h"

#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "middleware/TypedArray.h"
#include "tests/support/ReadWholeFile.h"

#include <cmath>

namespace dbintegration {
namespace {

// One bone, two image slots over one 30 × 40 region at (10, 20) of a 256 × 128 atlas.
const char* const kSkeleton = R"({"frameRate":24,"name":"pair","version":"5.5","armature":[{"type":"Armature",
 "name":"pair","frameRate":24,"bone":[{"name":"root"}],
 "slot":[{"name":"a","parent":"root"},{"name":"b","parent":"root"}],
 "skin":[{"slot":[{"name":"a","display":[{"name":"img","transform":{"x":0,"y":0}}]},
                  {"name":"b","display":[{"name":"img"}]}]}],
 "animation":[{"name":"idle","duration":4,"playTimes":1}]}]})";
// The region's texture edges follow from these numbers: u runs from 10/256 to (10+30)/256 =
// 40/256, and v from 20/128 to (20+40)/128 = 60/128. The tests below check against them.
const char* const kAtlas = R"({"name":"pair","imagePath":"pair.png","width":256,"height":128,
 "SubTexture":[{"name":"img","x":10,"y":20,"width":30,"height":40}]})";

// Checks the same quad at three stages: the slot's local vertices, the matrix that places it, and
// what the frame finally wrote to the shared mesh buffers.
TEST_F(ArmatureTest, ImageSlotsGiveOneSegmentUntilTheBlendModeChanges) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    // Zero seconds advance no animation, but update and render still run, so the buffers and
    // segments are filled for the pose as built.
    frame(0.0f);

    auto* a = static_cast<CCSlot*>(display->getArmature()->getSlot("a"));
    ASSERT_EQ(a->getVertexCount(), 4);
    const SlotVertex* local = a->getLocalVertices();
    // Vertex 0 sits at local y 0 and takes the region's lower edge, v 60/128. Vertex 3 is the
    // opposite corner at (30, 40) and takes the upper edge, v 20/128, so local y and v run in
    // opposite directions.
    EXPECT_FLOAT_EQ(local[0].u, 10.0f / 256);
    EXPECT_FLOAT_EQ(local[0].v, 60.0f / 128);
    EXPECT_FLOAT_EQ(local[3].x, 30.0f);
    EXPECT_FLOAT_EQ(local[3].y, 40.0f);
    EXPECT_FLOAT_EQ(local[3].u, 40.0f / 256);
    EXPECT_FLOAT_EQ(local[3].v, 20.0f / 128);
    // The pivot (the region's centre) moves the quad onto the bone.
    EXPECT_FLOAT_EQ(a->getLocalMatrix().m[12], -15.0f);
    EXPECT_FLOAT_EQ(a->getLocalMatrix().m[13], 20.0f);

    ASSERT_EQ(assembler->countIAs(), 1u) << "same texture, same blend mode";
    EXPECT_EQ(assembler->getIA(0)->start, 0);
    // Two quads of two triangles each give 2 × 6 = 12 indices.
    EXPECT_EQ(assembler->getIA(0)->count, 12);
    EXPECT_EQ(writtenIndices(), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}))
        << "the second slot's indices are offset by the first slot's vertices";
    EXPECT_FLOAT_EQ(vertexAt(0)->x, -15.0f);
    EXPECT_FLOAT_EQ(vertexAt(0)->y, 20.0f);
    // Vertex 3 has local y 40 and the translation is 20, so a result of 20 − 40 = −20 shows that
    // the slot matrix also flips y. Without the flip it would be 60.
    EXPECT_FLOAT_EQ(vertexAt(3)->y, -20.0f);

    Slot* b = display->getArmature()->getSlot("b");
    // Only slot b changes, so the texture is still shared and the blend mode alone must split the
    // run. Slot a keeps the first six indices and b gets the next six; start and count are in
    // indices, not bytes.
    b->_blendMode = BlendMode::Add;
    frame(0.0f);
    ASSERT_EQ(assembler->countIAs(), 2u);
    EXPECT_EQ(assembler->getIA(0)->count, 6);
    EXPECT_EQ(assembler->getIA(1)->start, 6);
    EXPECT_EQ(assembler->getIA(1)->count, 6);
    EXPECT_NE(assembler->getEffectAt(0), assembler->getEffectAt(1));
    const double addHash = assembler->getEffectAt(1)->getHash();
    // The shift binds tighter than the mask, so this reads bits 16 to 23 of the key, where Add
    // appears as 1.
    EXPECT_EQ(uint32_t(addHash) >> 16 & 0xFF, 1u) << "the blend mode is in the variant's key";
    // The pointer is kept to compare identity: another frame with the same blend modes must give
    // back the same variant object, not an equal new one.
    rd::EffectVariant* reused = assembler->getEffectAt(1);
    frame(0.0f);
    EXPECT_EQ(assembler->getEffectAt(1), reused) << "variants are kept per segment index";
}

TEST_F(ArmatureTest, VertexColoursFollowSlotNodeAndPremultipliedAlpha) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    Slot* a = display->getArmature()->getSlot("a");
    ColorTransform color;
    color.redMultiplier = 1.0f;
    color.greenMultiplier = 0.5f;
    color.blueMultiplier = 1.0f;
    color.alphaMultiplier = 1.0f;
    a->_setColor(color);
    frame(0.0f);
    const kestrel::Color4B bytes = static_cast<CCSlot*>(a)->getColor();
    // The green multiplier 0.5 gives 127.5, which is truncated to 127 and not rounded up.
    EXPECT_EQ((std::vector<int>{bytes.r, bytes.g, bytes.b, bytes.a}), (std::vector<int>{255, 127, 255, 255}));

    // 128/255 is used so that the byte comes out as 128, free of the truncation seen above.
    color.greenMultiplier = 128.0f / 255;
    color.alphaMultiplier = 128.0f / 255;
    a->_setColor(color);
    frame(0.0f);
    EXPECT_EQ((std::vector<int>{vertexAt(0)->color.r, vertexAt(0)->color.g, vertexAt(0)->color.a}),
              (std::vector<int>{255, 128, 128}));
    // With this on, the alpha is multiplied into the colour: red and blue become 255 × 128/255 =
    // 128, green 128 × 128/255 = 64.25, cut to 64. Alpha itself stays 128.
    display->setOpacityModifyRGB(true);
    frame(0.0f);
    EXPECT_EQ((std::vector<int>{vertexAt(0)->color.r, vertexAt(0)->color.g, vertexAt(0)->color.b,
                                vertexAt(0)->color.a}),
              (std::vector<int>{128, 64, 128, 128}));

    // The opacity is written straight into the node's unit, so the flag is raised and the real
    // opacity refreshed by hand. The assertion confirms that the node reads as 0 before the frame
    // is drawn.
    forest->unitOf(0).opacity[0] = 0;
    forest->flags(0) |= rd::NodeFlag::Opacity;
    forest->proxy(0)->refreshRealOpacity();
    ASSERT_EQ(forest->proxy(0)->getRealOpacity(), 0);
    frame(0.0f);
    // Two slots of four vertices at 20 bytes each make 160 bytes; a vertex is four floats (x, y,
    // u, v) and four colour bytes. Transparency shows only in the alpha, so the geometry keeps its
    // size.
    EXPECT_EQ(mesh().getVB().getWriteCursor(), 2u * 4 * 20) << "an invisible node still writes its vertices";
    EXPECT_EQ(vertexAt(0)->color.a, 0);
}

// 5.6 slots carry an opacity of their own, over the colour's alpha, which an
// alpha timeline keys: the vertices take their product.
TEST_F(ArmatureTest, TheSlotsOwnAlphaScalesItsVertexAlpha) {
    // The slot starts at alpha 0.5 and its colour's aM of 50 counts as one half. The timeline
    // takes the slot's alpha from 0.5 to 1 over ten frames and leaves the colour alone.
    const char* const skeleton = R"({"version":"5.6","name":"fade","frameRate":10,"armature":[{"name":"fade",
     "bone":[{"name":"root"}],"slot":[{"name":"a","parent":"root","alpha":0.5,"color":{"aM":50}}],
     "skin":[{"slot":[{"name":"a","display":[{"name":"img"}]}]}],
     "animation":[{"name":"in","duration":10,"timeline":[{"name":"a","type":24,
       "frame":[{"duration":10,"tweenEasing":0,"value":0.5},{"duration":0,"value":1}]}]}]}]})";
    load(skeleton, kAtlas, "fade", 256, 128);
    CCArmatureDisplay* display = build("fade", "fade");
    ASSERT_NE(display, nullptr);
    frame(0.0f);
    EXPECT_EQ(static_cast<CCSlot*>(display->getArmature()->getSlot("a"))->getColor().a, 63) << "0.5 x 0.5 x 255";
    // At frame 10 the timeline's value is 1, so the product is 1 × 0.5 × 255 = 127.5, truncated to
    // 127. The frame that follows is needed to write the new pose into the vertices.
    display->getAnimation()->gotoAndStopByFrame("in", 10);
    frame(0.0f);
    EXPECT_EQ(vertexAt(0)->color.a, 127);
}

TEST_F(ArmatureTest, BatchWritesWorldSpaceAndClearsTheModelFlag) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    kestrel::Mat4 moved;
    moved.m[12] = 100;
    moved.m[13] = 50;
    // The node's world matrix is only a translation by (100, 50), so any use of it shows up
    // directly in the vertex positions.
    forest->proxy(0)->assignWorldMatrix(moved);
    frame(0.0f);
    EXPECT_TRUE(assembler->isUseModel());
    EXPECT_FLOAT_EQ(vertexAt(0)->x, -15.0f) << "armature space";
    display->setBatchEnabled(true);
    frame(0.0f);
    EXPECT_FALSE(assembler->isUseModel());
    // The node's translation is now baked into the vertices: −15 + 100 = 85 and 20 + 50 = 70. The
    // model flag has to go off along with this, or the translation would be applied a second time.
    EXPECT_FLOAT_EQ(vertexAt(0)->x, 85.0f);
    EXPECT_FLOAT_EQ(vertexAt(0)->y, 70.0f);
}

TEST_F(ArmatureTest, RegisteredEventsReachTheCallbackInOrder) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    std::vector<std::string> seen;
    // The lambda holds seen by reference, while the display can live on until TearDown. The empty
    // callback set further down replaces it before seen goes out of scope.
    display->setDBEventCallback([&](EventObject* event) { seen.push_back(event->type); });
    display->addDBEventListener(EventObject::START, {});
    display->addDBEventListener(EventObject::COMPLETE, {});
    EXPECT_TRUE(display->hasDBEventListener(EventObject::COMPLETE));
    EXPECT_FALSE(display->hasDBEventListener(EventObject::LOOP_COMPLETE));
    display->getAnimation()->play("idle", 1);
    // The animation lasts 4 frames at 24 per second, so ten steps of 1/24 s run past its end with
    // room to spare.
    for (int i = 0; i < 10; ++i) frame(1.0f / 24);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "complete"})) << "loopComplete is not registered";

    display->removeDBEventListener(EventObject::COMPLETE, {});
    EXPECT_FALSE(display->hasDBEventListener(EventObject::COMPLETE));
    seen.clear();
    display->setDBEventCallback({});
    // START is still registered here, so an empty list shows that the missing callback alone is
    // enough to keep events back.
    display->getAnimation()->play("idle", 1);
    for (int i = 0; i < 10; ++i) frame(1.0f / 24);
    EXPECT_TRUE(seen.empty()) << "no callback: dropped";
}

// Plain zero-filled heap arrays standing for the script's typed arrays.
struct HeapArrays : mw::TypedArrayAllocator {
    mw::SharedMemory createArray(mw::TypedArrayType, uint32_t byteLength) override {
        // The trailing parentheses zero the bytes. The array deleter is spelled out because a
        // shared_ptr to a single uint8_t would otherwise call delete on memory from new[].
        std::shared_ptr<uint8_t> bytes(new uint8_t[byteLength](), std::default_delete<uint8_t[]>());
        // The shared pointer travels in the result, so the bytes live as long as some copy of it
        // does and do not depend on the allocator object.
        return mw::SharedMemory{bytes.get(), byteLength, bytes.get(), bytes};
    }
};

TEST_F(ArmatureTest, DebugBonesHoldOneLinePerBoneOfAtLeastLengthFive) {
    HeapArrays arrays;
    // The allocator is registered as a raw pointer to a local, so it must be in place before the
    // debug buffer is created and taken out again before this test returns.
    mw::setTypedArrayAllocator(&arrays);
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    frame(0.0f);
    EXPECT_EQ(display->getDebugBuffer(), nullptr);
    display->setDebugBonesEnabled(true);
    frame(0.0f);
    ASSERT_NE(display->getDebugBuffer(), nullptr);
    const auto* values = reinterpret_cast<const float*>(display->getDebugBuffer()->getTypeArray().data);
    ASSERT_NE(values, nullptr);
    // One bone gives one line, that is two end points of two floats, so the leading count is 4.
    // The coordinates follow it, which puts the x of the far end at index 3.
    EXPECT_EQ(values[0], 4.0f);
    EXPECT_EQ(values[3], 5.0f) << "a bone of length 0 is drawn 5 long";
    // The display goes first, and the allocator is unregistered only after the pool has been
    // drained, so nothing of this display is left to ask for an array afterwards.
    display->dispose();
    frame(0.0f);
    kestrel::drainCurrentReleasePool();  // the display goes with its armature
    mw::setTypedArrayAllocator(nullptr);
}

TEST_F(ArmatureTest, NothingIsDrawnWithoutEffectNodeOrOutsideTheRenderPass) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    // Called directly after build, with no frame run yet, so any segment found here could only
    // come from this call.
    display->dbRender();  // outside the manager's render pass
    EXPECT_EQ(assembler->countIAs(), 0u);
    display->setEffect(nullptr);
    frame(0.0f);
    EXPECT_EQ(assembler->countIAs(), 0u);
    // This display is its own root, so the conversion leaves the point as it is.
    EXPECT_EQ(display->convertToRootSpace(kestrel::Vec2(3, 4)).x, 3.0f);
    EXPECT_EQ(display->getRootDisplay(), display);
}

// A display that lets go of its node leaves no segments there: they were
// ranges of the shared mesh buffers, which other displays fill from then on.
TEST_F(ArmatureTest, ADeletedDisplayLeavesItsNodeEmpty) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    frame(0.0f);
    ASSERT_EQ(assembler->countIAs(), 1u);
    // The test holds no reference, so display must not be used once the pool is drained. The check
    // reads the assembler, which the fixture keeps alive.
    display->dispose();
    frame(0.0f);
    kestrel::drainCurrentReleasePool();  // the display goes with its armature
    EXPECT_EQ(assembler->countIAs(), 0u) << "the deleted display's segments stay on its node";
}

// Script may hold a display past its dispose; from then on it draws nothing,
// and disposing again or destroying it later gives nothing back twice.
TEST_F(ArmatureTest, ADisposedDisplayStillHeldLetsGoOfItsNodeAtOnce) {
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    display->addReference();  // the script object's reference
    rd::NodeProxy* node = forest->proxy(0);
    // Counted after build has bound the node, so the number includes the display's own reference;
    // letting go must lower it by exactly one.
    const int32_t nodeReferences = node->referenceCount();
    frame(0.0f);
    ASSERT_EQ(assembler->countIAs(), 1u);

    // These checks run before any further frame: dispose itself has to empty the node and release
    // it, without waiting for the next update.
    display->dispose();
    EXPECT_EQ(display->getArmature(), nullptr);
    EXPECT_EQ(assembler->countIAs(), 0u) << "the disposed display's last pose stays on its node";
    EXPECT_EQ(node->referenceCount(), nodeReferences - 1) << "the disposed display still holds its node";
    frame(0.0f);
    kestrel::drainCurrentReleasePool();
    EXPECT_EQ(assembler->countIAs(), 0u);

    // The second dispose and then the destruction must both leave the count at one below the
    // start. A further release would take away a reference that belongs to another holder.
    display->dispose();
    EXPECT_EQ(node->referenceCount(), nodeReferences - 1);
    // Gives back the reference taken above; display is not touched after this.
    display->dropReference();  // destroyed after dispose
    EXPECT_EQ(node->referenceCount(), nodeReferences - 1);
    frame(0.0f);
    EXPECT_EQ(assembler->countIAs(), 0u);
}

TEST_F(ArmatureTest, ADisplayBoundElsewhereEmptiesTheNodeItLeaves) {
    rd::CustomAssembler* other = secondAssembler();
    load(kSkeleton, kAtlas, "pair", 256, 128);
    CCArmatureDisplay* display = build("pair", "pair");
    ASSERT_NE(display, nullptr);
    frame(0.0f);
    ASSERT_EQ(assembler->countIAs(), 1u);

    // Leaving a node clears it at once, but the new one gets its segment only when the next frame
    // runs. Between the two, neither node draws anything.
    display->bindNodeProxy(forest->proxy(1));
    EXPECT_EQ(assembler->countIAs(), 0u) << "the node left behind keeps the old segments";
    EXPECT_EQ(other->countIAs(), 0u) << "the new node is filled by the next update";
    frame(0.0f);
    EXPECT_EQ(assembler->countIAs(), 0u);
    EXPECT_EQ(other->countIAs(), 1u);

    // Binding the same node again must not go through the leaving step, which would empty it until
    // the next frame.
    display->bindNodeProxy(forest->proxy(1));
    EXPECT_EQ(other->countIAs(), 1u) << "binding the node it has changes nothing";
    // Binding null only leaves the current node. The armature stays on the clock, so the display
    // can be bound again and drawn.
    display->bindNodeProxy(nullptr);
    EXPECT_EQ(other->countIAs(), 0u);

    display->bindNodeProxy(forest->proxy(0));
    frame(0.0f);
    EXPECT_EQ(assembler->countIAs(), 1u) << "bound again, it draws at the next update";
    EXPECT_EQ(other->countIAs(), 0u);
}

TEST_F(ArmatureTest, RealExportAnimatesThroughTheManager) {
    const std::string dir = KESTREL_DRAGONBONES_FIXTURES;
    const std::string skeleton = kestrel::test::readWholeFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json");
    const std::string atlas = kestrel::test::readWholeFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_tex.json");
    ASSERT_FALSE(skeleton.empty());
    // The load helper is not used because it needs the texture size up front; here the size is
    // taken from the parsed atlas.
    ASSERT_NE(factory->parseDragonBonesData(skeleton.c_str(), "mecha"), nullptr);
    auto* data = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(atlas.c_str(), nullptr, "mecha"));
    ASSERT_NE(data, nullptr);
    data->setRenderTexture(atlasTexture(int(data->width), int(data->height)));
    CCArmatureDisplay* display = build("mecha_1002_101d", "mecha");
    ASSERT_NE(display, nullptr);
    display->getAnimation()->play();
    frame(0.0f);
    ASSERT_GT(assembler->countIAs(), 0u);
    // The bytes are copied because the next frame writes over the same mesh buffer.
    const std::vector<uint8_t> first(mesh().getVB().getBuffer(), mesh().getVB().getBuffer() + mesh().getVB().getWriteCursor());
    ASSERT_FALSE(first.empty());
    frame(0.1f);
    const std::vector<uint8_t> later(mesh().getVB().getBuffer(), mesh().getVB().getBuffer() + mesh().getVB().getWriteCursor());
    // Same size but different content: the pose changed while the number of vertices stayed the
    // same.
    EXPECT_EQ(first.size(), later.size());
    EXPECT_NE(first, later) << "the animation moved the vertices";
    // The write cursor counts bytes, so dividing by the 20 bytes of a vertex gives the number
    // written. Positions must be finite, and u must stay within the page, from 0 to 1.
    for (uint32_t v = 0; v < mesh().getVB().getWriteCursor() / 20; ++v) {
        ASSERT_TRUE(std::isfinite(vertexAt(v)->x) && std::isfinite(vertexAt(v)->y)) << v;
        ASSERT_GE(vertexAt(v)->u, 0.0f);
        ASSERT_LE(vertexAt(v)->u, 1.0f);
    }
}

} // namespace
} // namespace dbintegration
