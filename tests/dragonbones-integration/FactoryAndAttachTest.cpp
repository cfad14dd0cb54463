// The factory's names and files, the texture data over engine textures, and
// the attach utilities moving nodes after their bones.
#include "ArmatureFixture.h"

#include "dragonbones-integration/AttachUtil.h"
#include "dragonbones-runtime/armature/Bone.h"
#include "dragonbones-runtime/model/DragonBonesData.h"

namespace dbintegration {
namespace {

// The arm sits 10 to the right of the root, so a node following it is expected at its armature
// node's x plus 10. The slot "a" on that arm shows "img", the one region of kAtlas.
const char* const kSkeleton = R"({"frameRate":24,"name":"one","version":"5.5","armature":[{"type":"Armature",
 "name":"one","bone":[{"name":"root"},{"name":"arm","parent":"root","transform":{"x":10}}],
 "slot":[{"name":"a","parent":"arm"}],
 "skin":[{"slot":[{"name":"a","display":[{"name":"img"}]}]}],"animation":[{"name":"idle","duration":2}]}]})";
// The region is 8 wide and 16 high but marked rotated, so a sprite frame made over it is expected
// to be 16 wide.
const char* const kAtlas = R"({"name":"one","imagePath":"one.png","width":64,"height":64,
 "SubTexture":[{"name":"img","x":0,"y":0,"width":8,"height":16,"rotated":true}]})";

class OneBoneTest : public ArmatureTest {
protected:
    // Gives null when either text fails to parse, so callers assert on the result before using it.
    // The skeleton and atlas are both stored as "one", the name the build then looks under.
    CCArmatureDisplay* buildOne() {
        if (!factory->parseDragonBonesData(kSkeleton, "one")) return nullptr;
        // No texture is passed here; it is set on the parsed atlas afterwards, before the armature
        // is built.
        auto* atlas = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(kAtlas, nullptr, "one"));
        if (!atlas) return nullptr;
        atlas->setRenderTexture(atlasTexture(64, 64));
        return build("one", "one");
    }
    // Node 0 the armature's, 1 the tree, 2 follows "root", 3 follows "arm".
    CCArmatureDisplay* buildWithAttachedTree() {
        // The attach utilities find nodes by these exact names, and the text after the colon must
        // equal a bone's name.
        forest->proxy(1)->setName("ATTACHED_NODE_TREE");
        forest->proxy(2)->setName("ATTACHED_NODE:root");
        forest->proxy(3)->setName("ATTACHED_NODE:arm");
        // Child first, then parent: the tree hangs under the armature's node, and the arm's node
        // under the root's, as the bones do.
        forest->link(1, 0);
        forest->link(2, 1);
        forest->link(3, 2);
        return buildOne();
    }
};

TEST_F(ArmatureTest, DataByTextIsParsedOnceAndMissingBinaryFilesGiveNull) {
    EXPECT_TRUE(CCFactory::isInit());
    // The JSON text itself stands where a path would, and is parsed directly as data under the
    // given name.
    DragonBonesData* first = factory->parseDragonBonesDataByPath(kSkeleton, "one");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory->parseDragonBonesDataByPath("not json at all", "one"), first) << "known name, nothing parsed";
    EXPECT_EQ(factory->parseDragonBonesDataByPath("/nowhere/missing.dbbin", "other"), nullptr);
    EXPECT_EQ(factory->getVisitOrder(), 0u);
    EXPECT_EQ(manager->getUpdateList().size(), 1u) << "the factory is on the manager";
    ASSERT_NE(factory->getSoundEventManager(), nullptr);
}

TEST_F(ArmatureTest, RemovalByUuidMatchesInsideNamesAndNeverEmptyText) {
    // The same skeleton is stored under four names. Three contain "1234" unbroken; "12-34" has the
    // same digits but not the substring, so it must survive the removal.
    for (const char* name : {"1234", "skin-1234-a", "x1234", "12-34"}) {
        ASSERT_NE(factory->parseDragonBonesData(kSkeleton, name), nullptr) << name;
    }
    factory->removeDragonBonesDataByUUID("", true);
    EXPECT_EQ(factory->getAllDragonBonesData().size(), 4u) << "an empty uuid removes nothing";
    factory->removeDragonBonesDataByUUID("1234", true);
    // Asserted, not just expected, since the next line reads the first entry of the map.
    ASSERT_EQ(factory->getAllDragonBonesData().size(), 1u);
    EXPECT_EQ(factory->getAllDragonBonesData().begin()->first, "12-34");
}

TEST_F(ArmatureTest, AtlasesByTextureIndexAndSpriteFramesOverTheTexture) {
    auto* atlas = static_cast<CCTextureAtlasData*>(factory->parseTextureAtlasData(kAtlas, nullptr, "one"));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(factory->getTextureAtlasDataByIndex("one", 3), nullptr) << "no render texture yet";
    // The last argument is the index that lookups by texture index compare with, here 3.
    mw::Texture2D* texture = atlasTexture(64, 64, 3);
    atlas->setRenderTexture(texture);
    // Setting the same texture again must take no second reference; otherwise the count below
    // would be 4 instead of 3.
    atlas->setRenderTexture(texture);
    EXPECT_EQ(texture->referenceCount(), 2 + 1) << "ours, the atlas's once, the sprite frame's";
    auto* region = static_cast<CCTextureData*>(atlas->getTexture("img"));
    ASSERT_NE(region->getSpriteFrame(), nullptr);
    EXPECT_EQ(region->getSpriteFrame()->getRect().size.width, 16) << "a rotated region swaps its size";
    mw::SpriteFrame* kept = region->getSpriteFrame();
    // The atlas now answers to index 4, while the sprite frame made over the index 3 texture is
    // neither replaced nor moved.
    atlas->setRenderTexture(atlasTexture(64, 64, 4));
    EXPECT_EQ(region->getSpriteFrame(), kept) << "existing frames stay on the first texture";
    EXPECT_EQ(factory->getTextureAtlasDataByIndex("one", 4), atlas);
    factory->removeTextureAtlasDataByIndex("one", 4);
    EXPECT_EQ(factory->getTextureAtlasData("one"), nullptr) << "an emptied list is erased";
    // The atlas is out of the factory's lists by now, so the test returns it to the pool itself.
    atlas->returnToPool();
}

TEST_F(OneBoneTest, RotatedRegionsMapTextureCoordinatesTurned) {
    CCArmatureDisplay* display = buildOne();
    ASSERT_NE(display, nullptr);
    // A step of no time has the slot's texture and vertices set up before they are read.
    frame(0.0f);
    auto* slot = static_cast<CCSlot*>(display->getArmature()->getSlot("a"));
    ASSERT_NE(slot->getTexture(), nullptr);
    EXPECT_EQ(slot->getVertexCount(), 4);
    // The slot is still read after this call, which relies on the pool keeping the returned object
    // instead of deleting it.
    slot->returnToPool();
    EXPECT_EQ(slot->getVertexCount(), 0) << "the pool reset frees the arrays";
    EXPECT_EQ(slot->getTexture(), nullptr);
}

TEST_F(OneBoneTest, AttachedNodesFollowTheirBonesAndAreHiddenOnceTheArmatureIsGone) {
    CCArmatureDisplay* display = buildWithAttachedTree();
    ASSERT_NE(display, nullptr);
    kestrel::Mat4 moved;
    // Element 12 is the x translation, so the armature's node stands at x 100.
    moved.m[12] = 100;
    forest->proxy(0)->assignWorldMatrix(moved);

    auto* util = new RealTimeAttachUtil();
    util->associateAttachedNode(display->getArmature(), forest->proxy(0));
    // The nodes for "root" and "arm" count; the tree node holding them does not.
    ASSERT_EQ(util->getAttachedNodeCount(), 2u);
    // Taken while the first utility holds the node, so this is the upper bound for the check at
    // the end.
    const int32_t armRefs = forest->proxy(3)->referenceCount();
    display->setAttachUtil(util);
    // The display keeps its own reference, so the utility lives on until the display lets go of
    // it.
    util->dropReference();
    frame(0.0f);
    // 100 from the armature's node, 0 from the root and 10 from the arm make 110.
    EXPECT_FLOAT_EQ(forest->world(3)[12], 110.0f) << "the tree's world is the armature node's, then the bone";
    EXPECT_TRUE(forest->proxy(3)->isVisitEnabled());

    display->dispose();
    frame(0.0f);  // the armature returns to its pools at this step
    display = nullptr;
    auto* other = new RealTimeAttachUtil();
    // A null armature is accepted and associates nothing.
    other->associateAttachedNode(nullptr, forest->proxy(0));
    EXPECT_EQ(other->getAttachedNodeCount(), 0u);
    other->dropReference();
    // The first utility was held by the disposed display; a fresh one on a
    // fresh armature, then disposed, hides its nodes.
    CCArmatureDisplay* again = build("one", "one");
    ASSERT_NE(again, nullptr);
    auto* third = new RealTimeAttachUtil();
    third->associateAttachedNode(again->getArmature(), forest->proxy(0));
    again->getArmature()->dispose();
    // The disposal is carried out in this step; the update after it then finds the armature gone,
    // hides the nodes and empties its list.
    frame(0.0f);
    third->updateAttachedNodes(forest->proxy(0));
    EXPECT_FALSE(forest->proxy(3)->isVisitEnabled());
    EXPECT_EQ(third->getAttachedNodeCount(), 0u);
    third->dropReference();
    EXPECT_LE(forest->proxy(3)->referenceCount(), armRefs);
}

TEST_F(OneBoneTest, CacheModeHidesNodesBeyondTheFramesBones) {
    CCArmatureDisplay* display = buildWithAttachedTree();
    ASSERT_NE(display, nullptr);
    // Counted before any utility exists, so that both the one reference taken and its release can
    // be checked exactly.
    const int32_t before = forest->proxy(3)->referenceCount();
    auto* util = new CacheModeAttachUtil();
    util->associateAttachedNode(display->getArmature(), forest->proxy(0));
    EXPECT_EQ(forest->proxy(3)->referenceCount(), before + 1);
    kestrel::Mat4 one;
    one.m[12] = 7;
    // The frame carries one matrix, for bone index 0, the root. The arm has index 1, which is not
    // below the count of 1, so its node is hidden rather than placed from memory past the matrix.
    util->updateAttachedNodes(forest->proxy(0), AttachFrameBones{&one, 1});
    EXPECT_TRUE(forest->proxy(2)->isVisitEnabled());
    EXPECT_FLOAT_EQ(forest->world(2)[12], 7.0f);
    EXPECT_FALSE(forest->proxy(3)->isVisitEnabled()) << "beyond the frame's bone count";
    util->dropReference();
    EXPECT_EQ(forest->proxy(3)->referenceCount(), before) << "destruction drops exactly one reference";
}

} // namespace
} // namespace dbintegration
