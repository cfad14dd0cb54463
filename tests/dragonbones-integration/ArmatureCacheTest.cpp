// The armature cache and the cached display on a real device: frames computed
// lazily at 1/60 second steps, completion, switching animations, segments and
// colour runs, sharing by key, the memory bound, playback and its events, and
// a real export drawn in cached mode exactly as the real-time display draws it.
#include "ArmatureFixture.h"

#include "dragonbones-integration/ArmatureCache.h"
#include "dragonbones-integration/CCArmatureCacheDisplay.h"
#include "dragonbones-runtime/animation/Animation.h"
#include "dragonbones-runtime/event/EventObject.h"
#include "tests/support/ReadWholeFile.h"

#include <cmath>

namespace dbintegration {
namespace {

// One bone moving 0 → 60 in x over "walk" (6 frames at 60 per second), two
// image slots of one region; "run" is 12 frames long.
const char* const kSkeleton = R"({"frameRate":60,"name":"walker","version":"5.5","armature":[{"type":"Armature",
 "name":"walker","frameRate":60,"bone":[{"name":"root"}],
 "slot":[{"name":"a","parent":"root"},{"name":"b","parent":"root"}],
 "skin":[{"slot":[{"name":"a","display":[{"name":"img"}]},{"name":"b","display":[{"name":"img"}]}]}],
 "animation":[
  {"name":"walk","duration":6,"playTimes":1,"bone":[{"name":"root","translateFrame":[{"duration":6,"tweenEasing":0,"x":0},{"duration":0,"x":60}]}]},
  {"name":"run","duration":12,"playTimes":1,"bone":[{"name":"root","translateFrame":[{"duration":12,"tweenEasing":0,"x":0},{"duration":0,"x":-120}]}]}]}]})";
// The single region is 20 by 20, and the two slots draw it centred on the bone. That is where the
// pivot offset of 10 in the expected positions comes from.
const char* const kAtlas = R"({"name":"walker","imagePath":"walker.png","width":64,"height":64,
 "SubTexture":[{"name":"img","x":0,"y":0,"width":20,"height":20}]})";

// Adds the small walker skeleton to the device fixture and keeps a list of the displays a test
// creates, so that TearDown can release them in the right order.
class CacheTest : public ArmatureTest {
protected:
    void SetUp() override {
        ArmatureTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so this one has to
        // check for it before loading anything into a half-built fixture.
        if (HasFatalFailure()) return;
        load(kSkeleton, kAtlas, "walker", 64, 64);
    }
    void TearDown() override {
        // The order matters: displays let go of their caches first, then the manager goes, then
        // the pool drops what was waiting for release. The base fixture is torn down last because
        // these objects draw through its nodes and device.
        for (CCArmatureCacheDisplay* display : displays) display->dropReference();
        ArmatureCacheMgr::destroyInstance();
        kestrel::drainCurrentReleasePool();
        // The limit is shared by all caches, so a test that lowers it would otherwise change the
        // tests that run after it.
        ArmatureCache::setMemoryLimit(ArmatureCache::DefaultMemoryLimit);
        ArmatureTest::TearDown();
    }
    // Creates a display on node 0 with its effect set. The list owns the reference from new, which
    // TearDown drops; a test that releases a display itself must take it off the list first.
    CCArmatureCacheDisplay* cachedDisplay(const std::string& armature, const std::string& key, bool share = false) {
        auto* display = new CCArmatureCacheDisplay(armature, key, "", share);
        displays.push_back(display);
        display->bindNodeProxy(forest->proxy(0));
        display->setEffect(effect);
        return display;
    }
    // The x of the first vertex of a cached frame (the bone's x minus the pivot).
    static float firstX(const ArmatureCache::FrameData& frame) {
        // Reads the start of the raw buffer as a vertex, so the frame must hold at least one drawn
        // slot.
        return reinterpret_cast<const SlotVertex*>(frame.vertexBuffer.getBuffer())->x;
    }
    std::vector<std::string> events;
    std::vector<CCArmatureCacheDisplay*> displays;
};

TEST_F(CacheTest, FramesAreComputedAsFarAsAskedAndCompleteAtTheAnimationsEnd) {
    ArmatureCache cache("walker", "walker", "");
    ASSERT_NE(cache.getArmatureDisplay(), nullptr);
    // An unknown name gives null and creates no record, while asking again for a known one returns
    // the same record.
    EXPECT_EQ(cache.prepareAnimationData("missing"), nullptr);
    cache.updateToFrame("missing", -1);  // no record: nothing happens
    ArmatureCache::AnimationData* walk = cache.prepareAnimationData("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(cache.prepareAnimationData("walk"), walk);

    cache.updateToFrame("walk", 0);
    ASSERT_EQ(walk->getFrameCount(), 1u);
    EXPECT_FALSE(walk->complete);
    // The first frame is the pose 1/60 second in: x = 10, minus the pivot of 10.
    EXPECT_NEAR(firstX(*walk->frameAt(0)), 0.0f, 1e-3);
    // The argument is the last index wanted, not a count: asking for index 3 leaves four frames.
    // The fourth pose has x = 40, minus the pivot of 10.
    cache.updateToFrame("walk", 3);
    ASSERT_EQ(walk->getFrameCount(), 4u);
    EXPECT_NEAR(firstX(*walk->frameAt(3)), 30.0f, 1e-3);
    cache.updateToFrame("walk", 2);
    EXPECT_EQ(walk->getFrameCount(), 4u) << "frames already there are not computed again";

    // An index of -1 means as far as the animation goes, and reaching its end marks the record
    // complete.
    cache.updateToFrame("walk", -1);
    EXPECT_TRUE(walk->complete);
    EXPECT_EQ(walk->getFrameCount(), 6u) << "the sixth step ends the 0.1 s animation";
    EXPECT_NEAR(firstX(*walk->frameAt(5)), 50.0f, 1e-3);
    EXPECT_FALSE(walk->needsFrames(-1));
    EXPECT_EQ(walk->frameAt(6), nullptr);

    // A reset empties the record but keeps the object, which is why walk can still be used below.
    cache.resetAnimation("walk");
    EXPECT_EQ(walk->getFrameCount(), 0u);
    EXPECT_FALSE(walk->complete);
    cache.updateToFrame("walk", 0);
    EXPECT_NEAR(firstX(*walk->frameAt(0)), 0.0f, 1e-3) << "a reset record starts again from the beginning";

    // A record made by hand, with no frames and not complete, so its total time alone must make it
    // refuse more frames.
    ArmatureCache::AnimationData endless("endless");
    endless.totalTime = ArmatureCache::MaxCacheTime + 0.01f;
    EXPECT_FALSE(endless.needsFrames(-1)) << "nothing is cached past two minutes";
}

TEST_F(CacheTest, SwitchingAnimationsFirstCompletesThePreviousOne) {
    ArmatureCache cache("walker", "walker", "");
    ArmatureCache::AnimationData* walk = cache.prepareAnimationData("walk");
    ArmatureCache::AnimationData* run = cache.prepareAnimationData("run");
    // Leaves walk unfinished with three frames. The cache has one armature to pose, so asking for
    // run must first take walk to its sixth frame; otherwise that progress would be lost in the
    // switch.
    cache.updateToFrame("walk", 2);
    cache.updateToFrame("run", 0);
    EXPECT_TRUE(walk->complete);
    EXPECT_EQ(walk->getFrameCount(), 6u);
    ASSERT_EQ(run->getFrameCount(), 1u);
    // One step of run moves the bone by -120 / 12 = -10, and the pivot takes off another 10.
    EXPECT_NEAR(firstX(*run->frameAt(0)), -10.0f - 10.0f, 1e-3) << "run starts from its own beginning";
}

TEST_F(CacheTest, SegmentsColourRunsAndBonesOfAFrame) {
    ArmatureCache cache("walker", "walker", "");
    Slot* b = cache.getArmatureDisplay()->getArmature()->getSlot("b");
    ColorTransform tint;
    tint.greenMultiplier = 0.5f;
    // The tint has to be set before the frame is computed, because the frame stores the colours of
    // that moment.
    b->_setColor(tint);
    cache.prepareAnimationData("walk");
    cache.updateToFrame("walk", 0);
    const ArmatureCache::FrameData& frame = *cache.findAnimationData("walk")->frameAt(0);
    // Both slots share texture and blend mode, so they merge into one segment: 2 × 6 indices and 2
    // × 4 vertices of 5 floats each.
    ASSERT_EQ(frame.segments.size(), 1u) << "one texture, one blend mode";
    EXPECT_EQ(frame.segments[0]->indexCount, 12);
    EXPECT_EQ(frame.segments[0]->vertexFloatCount, 40);
    EXPECT_EQ(frame.segments[0]->texture, textures[0]);
    ASSERT_EQ(frame.colors.size(), 2u);
    // The offset of a colour run is its exclusive end, counted in floats: 4 vertices × 5 floats =
    // 20.
    EXPECT_EQ(frame.colors[0].vertexFloatOffset, 20u) << "the first run ends after the first slot's four vertices";
    EXPECT_EQ(frame.colors[1].vertexFloatOffset, 40u);
    // Half of 255 is 127.5, stored with the fraction cut off.
    EXPECT_FLOAT_EQ(frame.colors[1].color.g, 127.0f);
    const auto* indices = reinterpret_cast<const uint16_t*>(frame.indexBuffer.getBuffer());
    // Within one segment the second quad repeats the first one's pattern shifted by 4, the number
    // of vertices before it.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12), (std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    ASSERT_EQ(frame.bones.size(), 1u);
    // The bone matrix holds the bone's own position, so x is 10 here, without the pivot that
    // shifts the vertices.
    EXPECT_NEAR(frame.bones[0].m[12], 10.0f, 1e-3);
    EXPECT_EQ(frame.attachBones().count, 1u);

    // A different blend mode cannot share a draw call, so from this frame on the two slots fall
    // into separate segments.
    b->_blendMode = BlendMode::Add;
    cache.updateToFrame("walk", 1);
    const ArmatureCache::FrameData& second = *cache.findAnimationData("walk")->frameAt(1);
    ASSERT_EQ(second.segments.size(), 2u);
    EXPECT_EQ(second.segments[1]->blendMode, int32_t(BlendMode::Add));
    EXPECT_EQ(second.segments[0]->vertexFloatCount, 20);
    const auto* secondIndices = reinterpret_cast<const uint16_t*>(second.indexBuffer.getBuffer());
    // Index 6 is the first one of the second segment. It restarts at 0, where a merged segment
    // would have held 4.
    EXPECT_EQ(secondIndices[6], 0) << "indices are relative to their segment's first vertex";
}

TEST_F(CacheTest, TheManagerSharesByKeyAndRemovesByFragmentButNeverByEmptyText) {
    ArmatureCacheMgr* manager = ArmatureCacheMgr::getInstance();
    ArmatureCache* first = manager->buildArmatureCache("walker", "walker", "");
    EXPECT_EQ(manager->buildArmatureCache("walker", "walker", ""), first);
    // The key decides what is shared: the same armature under another key gets a cache of its own.
    ArmatureCache* other = manager->buildArmatureCache("walker", "walker#2", "");
    EXPECT_NE(other, first);
    // After the pool is drained, the lookups below depend on what the manager itself keeps.
    kestrel::drainCurrentReleasePool();
    // Empty text is contained in any key, so treating it as a fragment would remove all the caches
    // at once.
    manager->removeArmatureCache("");
    EXPECT_EQ(manager->findArmatureCache("walker"), first);
    manager->removeArmatureCache("#2");
    EXPECT_EQ(manager->findArmatureCache("walker#2"), nullptr);
    EXPECT_EQ(manager->findArmatureCache("walker"), first);
    // The fragment may sit anywhere in the key: "alk" is found inside "walker".
    manager->removeArmatureCache("alk");
    EXPECT_EQ(manager->findArmatureCache("walker"), nullptr);
}

TEST_F(CacheTest, TheMemoryBoundEndsAnAnimationsCache) {
    ArmatureCache cache("walker", "walker", "");
    ArmatureCache::AnimationData* run = cache.prepareAnimationData("run");
    cache.updateToFrame("run", 0);
    const std::size_t oneFrame = cache.getByteSize();
    ASSERT_GT(oneFrame, 0u);
    // Room for three and a half frames. After three frames the cache is still below the bound; the
    // fourth passes it, is kept, and ends the record at 4 of the 12 frames.
    ArmatureCache::setMemoryLimit(oneFrame * 3 + oneFrame / 2);
    cache.updateToFrame("run", -1);
    EXPECT_TRUE(run->complete);
    EXPECT_EQ(run->getFrameCount(), 4u) << "the frame that passed the bound is the last one kept";
    EXPECT_FALSE(run->needsFrames(-1));
}

TEST_F(CacheTest, PlaybackShowsFramesByTimeAndRaisesTheThreeEvents) {
    CCArmatureCacheDisplay* display = cachedDisplay("walker", "walker");
    for (const char* type : {EventObject::START, EventObject::COMPLETE, EventObject::LOOP_COMPLETE})
        display->addDBEventListener(type);
    // Stores the types in order of arrival, so the checks cover the sequence as well as which
    // events came.
    display->setDBEventCallback([this](EventObject* event) { events.push_back(event->type); });
    frame(1.0f / 60);
    EXPECT_TRUE(events.empty()) << "nothing plays before playAnimation";

    display->playAnimation("walk", 1);
    frame(1.0f / 60);
    // Time is added before the frame is chosen, so the first update already shows index 1 and
    // index 0 is not drawn.
    EXPECT_EQ(display->getCurrentFrameIndex(), 1);
    EXPECT_EQ(events, std::vector<std::string>{"start"});
    ASSERT_EQ(assembler->countIAs(), 1u);
    EXPECT_EQ(assembler->getIA(0)->count, 12);
    EXPECT_NEAR(vertexAt(0)->x, 10.0f, 1e-3) << "frame 1 is the pose 2/60 second in";

    // With the update above this makes seven. The fifth shows index 5, the last one; the sixth
    // passes the end and raises the two closing events; the seventh must add nothing.
    for (int i = 0; i < 6; ++i) frame(1.0f / 60);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "loopComplete"}));
    EXPECT_TRUE(display->isAnimationComplete());
    EXPECT_EQ(display->getCurrentFrameIndex(), 5);
    for (int i = 0; i < 5; ++i) frame(1.0f / 60);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(display->getCurrentFrameIndex(), 5) << "the last frame stays";

    display->setTimeScale(2.0f);
    display->playAnimation("walk", 0);
    // Clearing comes after playAnimation and "start" is still expected below, so the event is
    // raised by the first update and not by the call itself.
    events.clear();
    // At double speed one update covers 2/60 second and lands on index 2.
    frame(1.0f / 60);
    EXPECT_EQ(display->getCurrentFrameIndex(), 2);
    // Frames 2, 4, then 6 passes the last frame (5): a loop ends every third update.
    for (int i = 0; i < 5; ++i) frame(1.0f / 60);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "loopComplete", "complete", "loopComplete"}))
        << "looping forever raises start once and the pair at every loop's end";
    EXPECT_FALSE(display->isAnimationComplete());

    display->playAnimation("missing", 1);
    events.clear();
    frame(1.0f / 60);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(assembler->countIAs(), 0u) << "an unknown animation draws nothing";
}

// A cached display that lets go of its node leaves no segments there: they
// were ranges of the shared mesh buffers, which other displays fill from then on.
TEST_F(CacheTest, ADeletedOrDisposedDisplayLeavesItsNodeEmpty) {
    // Covers both ways of letting go: dropping the last reference alone, and dispose followed by
    // the drop. Either must clear the node at once, without waiting for an update.
    for (const bool disposeFirst : {false, true}) {
        SCOPED_TRACE(disposeFirst ? "disposed" : "deleted");
        CCArmatureCacheDisplay* display = cachedDisplay("walker", "walker");
        display->playAnimation("walk", 0);
        frame(1.0f / 60);
        ASSERT_EQ(assembler->countIAs(), 1u);
        if (disposeFirst) {
            display->dispose();
            EXPECT_EQ(assembler->countIAs(), 0u) << "the disposed display's segments stay on its node";
        }
        // Takes the display off the list first, or TearDown would drop the same reference a second
        // time.
        displays.pop_back();
        display->dropReference();
        EXPECT_EQ(assembler->countIAs(), 0u) << "the deleted display's segments stay on its node";
        // A further update must not fill the node again.
        frame(1.0f / 60);
        EXPECT_EQ(assembler->countIAs(), 0u);
    }
}

TEST_F(CacheTest, ADisplayBoundElsewhereEmptiesTheNodeItLeaves) {
    rd::CustomAssembler* other = secondAssembler();
    CCArmatureCacheDisplay* display = cachedDisplay("walker", "walker");
    display->playAnimation("walk", 0);
    frame(1.0f / 60);
    ASSERT_EQ(assembler->countIAs(), 1u);

    // Binding to another node clears the old one immediately, but the new one stays empty until an
    // update writes geometry for it.
    display->bindNodeProxy(forest->proxy(1));
    EXPECT_EQ(assembler->countIAs(), 0u) << "the node left behind keeps the old segments";
    EXPECT_EQ(other->countIAs(), 0u) << "the new node is filled by the next update";
    frame(1.0f / 60);
    EXPECT_EQ(assembler->countIAs(), 0u);
    EXPECT_EQ(other->countIAs(), 1u);

    // Binding to null just unbinds: the node is emptied, and the display can be bound again later
    // and go on drawing.
    display->bindNodeProxy(nullptr);
    EXPECT_EQ(other->countIAs(), 0u);
    display->bindNodeProxy(forest->proxy(0));
    frame(1.0f / 60);
    EXPECT_EQ(assembler->countIAs(), 1u) << "bound again, it draws at the next update";
    EXPECT_EQ(other->countIAs(), 0u);
}

TEST_F(CacheTest, IdleDisplaysFillTheirCacheAndSharedDisplaysShareIt) {
    CCArmatureCacheDisplay* one = cachedDisplay("walker", "walker", true);
    CCArmatureCacheDisplay* two = cachedDisplay("walker", "walker", true);
    EXPECT_EQ(one->getArmatureCache(), two->getArmatureCache());
    // Without the share flag a display gets its own cache, even with the same armature and key.
    EXPECT_NE(cachedDisplay("walker", "walker")->getArmatureCache(), one->getArmatureCache());
    one->playAnimation("run", 1);
    frame(1.0f / 60);
    ArmatureCache::AnimationData* run = one->getArmatureCache()->findAnimationData("run");
    ASSERT_NE(run, nullptr);
    // Showing index 1 on the first update needs indices 0 and 1, hence two frames.
    EXPECT_EQ(run->getFrameCount(), 2u);
    // Stops the first display so that any new frame in the record would have to come from the
    // second.
    one->stopSchedule();
    two->playAnimation("run", 1);
    frame(1.0f / 60);
    EXPECT_EQ(run->getFrameCount(), 2u) << "the second display reads the frames the first computed";
    two->stopSchedule();
    one->beginSchedule();
    one->playAnimation("missing", 1);
    one->playAnimation("run", 1);
    // While complete (here: not yet started again) the display computes nothing;
    // once its play ends, it fills the rest of the record.
    for (int i = 0; i < 13; ++i) frame(1.0f / 60);
    EXPECT_TRUE(run->complete);
    EXPECT_EQ(run->getFrameCount(), 12u);
}

TEST_F(CacheTest, TintOpacityAndBatchRewriteTheCopiedVertices) {
    CCArmatureCacheDisplay* display = cachedDisplay("walker", "walker");
    Slot* b = display->getArmature()->getSlot("b");
    ColorTransform tint;
    tint.greenMultiplier = 0.5f;
    b->_setColor(tint);
    display->playAnimation("walk", 1);
    frame(1.0f / 60);
    EXPECT_EQ(vertexAt(0)->color.g, 255);
    EXPECT_EQ(vertexAt(4)->color.g, 127) << "cached colours are copied untouched";

    // Opacity takes three steps: the stored value, the flag that marks it as changed, and the
    // refresh that makes the proxy pick it up before the next draw.
    forest->unitOf(0).opacity[0] = 128;
    forest->flags(0) |= rd::NodeFlag::Opacity;
    forest->proxy(0)->refreshRealOpacity();
    display->setOpacityModifyRGB(true);
    // A step of zero time writes the vertices again without moving to another frame, so just the
    // opacity differs.
    frame(0.0f);
    // alpha = 255 × 128/255 = 128, premultiplied: r = 255 × 128/255.
    EXPECT_EQ((std::vector<int>{vertexAt(3)->color.r, vertexAt(3)->color.g, vertexAt(3)->color.a}),
              (std::vector<int>{128, 128, 128}));
    // The second slot's green was 127 in the cache: 127 × 128 / 255 is 63.7, cut to 63.
    EXPECT_EQ((std::vector<int>{vertexAt(4)->color.r, vertexAt(4)->color.g, vertexAt(4)->color.a}),
              (std::vector<int>{128, 63, 128}))
        << "the second colour run starts at the second slot";

    kestrel::Mat4 moved;
    moved.m[12] = 100;
    moved.m[13] = 50;
    forest->proxy(0)->assignWorldMatrix(moved);
    // Kept to show that batching rewrites positions and leaves the texture coordinates alone.
    const float u = vertexAt(1)->u;
    display->setBatchEnabled(true);
    frame(0.0f);
    // When batched, the vertices already hold world positions, so applying the node's matrix again
    // while drawing would move them twice. The local point (10, 10) becomes (110, 60).
    EXPECT_FALSE(assembler->isUseModel());
    EXPECT_NEAR(vertexAt(0)->x, 110.0f, 1e-3);
    EXPECT_NEAR(vertexAt(0)->y, 50.0f + 10.0f, 1e-3);
    EXPECT_FLOAT_EQ(vertexAt(1)->u, u);
}

// The mecha export: the real-time display at 1/60 steps and the cached
// display must write the same vertices, indices and ranges frame for frame
// (cached frame i is the pose (i + 1)/60 second in).
TEST_F(CacheTest, CachedModeDrawsTheRealTimeGeometryFrameForFrame) {
    const std::string dir = KESTREL_DRAGONBONES_FIXTURES;
    const std::string skeleton =
        kestrel::test::readWholeFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_ske.json");
    const std::string atlas =
        kestrel::test::readWholeFile(dir + "/HelloDragonBones_mecha_1002_101d_show_mecha_1002_101d_show_tex.json");
    ASSERT_NE(factory->parseDragonBonesData(skeleton.c_str(), "mecha"), nullptr);
    auto* data = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(atlas.c_str(), nullptr, "mecha"));
    ASSERT_NE(data, nullptr);
    data->setRenderTexture(atlasTexture(int(data->width), int(data->height)));

    // A snapshot of one drawn frame. It copies the data because the mesh buffers are written again
    // on the next frame.
    struct Drawn {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        std::vector<std::pair<int, int>> ranges;
    };
    auto capture = [this] {
        Drawn drawn;
        // Copies up to the write cursor, since bytes beyond it are not part of this frame.
        drawn.vertices.assign(mesh().getVB().getBuffer(), mesh().getVB().getBuffer() + mesh().getVB().getWriteCursor());
        drawn.indices = writtenIndices();
        for (size_t i = 0; i < assembler->countIAs(); ++i)
            drawn.ranges.emplace_back(assembler->getIA(i)->start, assembler->getIA(i)->count);
        return drawn;
    };
    const int frames = 60;
    std::vector<Drawn> realTime;
    {
        // The real-time run is recorded in full and its display disposed before the cached one is
        // created, so the two never write into the same buffers together.
        CCArmatureDisplay* display = build("mecha_1002_101d", "mecha");
        ASSERT_NE(display, nullptr);
        display->getAnimation()->play("idle", 1);
        // Records indices 0 to 61, which covers the 60 compared frames with one to spare at the
        // end.
        for (int i = 0; i <= frames + 1; ++i) {
            frame(1.0f / 60);
            realTime.push_back(capture());
        }
        display->dispose();
        kestrel::drainCurrentReleasePool();
    }
    CCArmatureCacheDisplay* cached = cachedDisplay("mecha_1002_101d", "mecha");
    cached->playAnimation("idle", 1);
    // Starts at 1 because the first update of a cached display shows index 1, which matches the
    // second real-time capture: both are the pose 2/60 second in.
    for (int i = 1; i <= frames; ++i) {
        frame(1.0f / 60);
        const int shown = cached->getCurrentFrameIndex();
        ASSERT_EQ(shown, i) << "each step of 1/60 second shows the next frame";
        const Drawn now = capture();
        const Drawn& expected = realTime[size_t(shown)];  // real-time frame k is the pose (k + 1)/60 in
        ASSERT_EQ(now.ranges, expected.ranges) << "frame " << i;
        ASSERT_EQ(now.indices, expected.indices) << "frame " << i;
        // Equal sizes must be certain before the loop below, which walks both arrays with one
        // index.
        ASSERT_EQ(now.vertices.size(), expected.vertices.size()) << "frame " << i;
        const auto* a = reinterpret_cast<const SlotVertex*>(now.vertices.data());
        const auto* b = reinterpret_cast<const SlotVertex*>(expected.vertices.data());
        // A vertex takes 20 bytes: two floats of position, two of texture coordinates and four
        // colour bytes.
        for (size_t v = 0; v < now.vertices.size() / 20; ++v) {
            // Positions may differ by rounding, so they get a tolerance. Texture coordinates and
            // colours must match exactly.
            ASSERT_NEAR(a[v].x, b[v].x, 1e-3) << "frame " << i << " vertex " << v;
            ASSERT_NEAR(a[v].y, b[v].y, 1e-3) << "frame " << i << " vertex " << v;
            ASSERT_EQ(a[v].u, b[v].u);
            ASSERT_EQ(a[v].v, b[v].v);
            ASSERT_EQ(std::memcmp(&a[v].color, &b[v].color, 4), 0);
        }
    }
}

} // namespace
} // namespace dbintegration
