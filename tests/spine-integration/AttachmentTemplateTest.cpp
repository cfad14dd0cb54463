// The vertex templates of drawn attachments follow the attachment they are
// drawn for: a mesh given a bigger parent draws the parent's triangles, and a
// copy, a linked mesh or a copied skin keeps drawing after the original is gone. Both are memory faults
// of a template that points into another attachment's triangles.
#include "SkeletonRenderFixture.h"

#include "spine-runtime/spine.h"

#include <memory>

namespace spinetest {
namespace {

// Stores the goblins export under its own uuid and shows its "goblin" skin on node 1, so each test
// can swap attachments of a live skeleton between frames.
class AttachmentTemplateTest : public SkeletonRenderTest {
protected:
    void SetUp() override {
        SkeletonRenderTest::SetUp();
        // A fatal assertion in the base SetUp() returns only from that function, so it has to be
        // checked here before the scene is used.
        if (HasFatalFailure()) return;
        const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";
        store("goblins-templates", fixtures + "goblins.atlas", fixtures + "goblins-pro.json");
        if (HasFatalFailure()) return;
        animation = new spine::SkeletonAnimation();
        animation->initWithUUID("goblins-templates");
        animation->setSkin("goblin");
        animation->bindNodeProxy(scene->node(1));
        animation->setEffect(scene->effect);
    }
    void TearDown() override {
        // SetUp() can return before the animation is made, hence the null check.
        if (animation) animation->dropReference();
        animation = nullptr;
        // The stored data's own reference goes after the animation has given back the one
        // initWithUUID() took.
        spine::SkeletonDataMgr::getInstance()->releaseSkeletonData("goblins-templates");
        SkeletonRenderTest::TearDown();
    }
    // Null when the slot is missing, empty or holds something other than a mesh, so callers assert
    // on the result.
    spine::MeshAttachment* meshOn(const char* slotName) {
        spine::Slot* slot = animation->findSlot(slotName);
        return slot ? dynamic_cast<spine::MeshAttachment*>(slot->getAttachment()) : nullptr;
    }
};

TEST_F(AttachmentTemplateTest, AMeshGivenABiggerParentDrawsTheParentsTriangles) {
    spine::MeshAttachment* pelvis = meshOn("pelvis");
    spine::MeshAttachment* head = meshOn("head");
    ASSERT_TRUE(pelvis && head);
    scene->frame();
    // Six indices are two triangles, the pelvis's own before it takes the head's.
    ASSERT_EQ(spine::attachmentVerticesOf(pelvis)->triangles.indexCount, 6);

    pelvis->setParentMesh(head);
    // Brings the texture coordinates in line with the parent's vertices; a mesh with too few of
    // them draws nothing, as the end of this test shows.
    pelvis->updateUVs();
    scene->frame();
    const spine::AttachmentVertices* vertices = spine::attachmentVerticesOf(pelvis);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->owner, pelvis);
    // The world length counts floats, an x and a y for each vertex, so 8 would mean 4 vertices.
    EXPECT_EQ(size_t(vertices->triangles.vertCount) * 2, pelvis->getWorldVerticesLength());
    EXPECT_EQ(size_t(vertices->triangles.indexCount), head->getTriangles().size());
    EXPECT_TRUE(std::equal(head->getTriangles().begin(), head->getTriangles().end(), vertices->triangles.indices));

    // Given more vertices than it has texture coordinates for, it draws nothing.
    pelvis->setWorldVerticesLength(pelvis->getWorldVerticesLength() + 1000);
    // The 1000 extra floats claim 500 vertices more, so this frame has to give up the template the
    // last one used.
    scene->frame();
    EXPECT_EQ(spine::attachmentVerticesOf(pelvis), nullptr);
}

TEST_F(AttachmentTemplateTest, ALinkedCopyDrawsAfterItsOriginalIsGone) {
    spine::Skeleton& skeleton = *animation->getSkeleton();
    spine::Slot* slot = animation->findSlot("head");
    ASSERT_NE(slot, nullptr);
    spine::MeshAttachment* head = meshOn("head");
    ASSERT_NE(head, nullptr);
    // A skin finds its attachments by slot index and name, so the copies go in under the head's
    // slot.
    const size_t slotIndex = size_t(slot->getData().getIndex());
    spine::Skin* skin = skeleton.getSkin();
    ASSERT_NE(skin, nullptr);
    // The copies, kept by the skin under new names, show the original's template.
    auto* linked = head->newLinkedMesh();
    auto* copy = static_cast<spine::MeshAttachment*>(head->copy());
    skin->setAttachment(slotIndex, "linked head", linked);
    skin->setAttachment(slotIndex, "copied head", copy);
    // The slot has to let go of the original before the skin frees it, or the next frame would
    // read a dead attachment.
    slot->setAttachment(linked);
    skin->removeAttachment(slotIndex, "head");  // the original is freed
    scene->frame();
    const spine::AttachmentVertices* vertices = spine::attachmentVerticesOf(linked);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->owner, linked);
    EXPECT_EQ(size_t(vertices->triangles.vertCount) * 2, linked->getWorldVerticesLength());
    slot->setAttachment(copy);
    scene->frame();
    ASSERT_NE(spine::attachmentVerticesOf(copy), nullptr);
    EXPECT_EQ(spine::attachmentVerticesOf(copy)->owner, copy);
    slot->setAttachment(nullptr);
}


TEST_F(AttachmentTemplateTest, ACopiedSkinDrawsAfterTheOriginalsAreGone) {
    spine::Skeleton& skeleton = *animation->getSkeleton();
    spine::Skin* goblin = skeleton.getSkin();
    ASSERT_NE(goblin, nullptr);
    // Owned by this test body and so destroyed before TearDown() drops the animation, which is why
    // the skeleton is detached from it at the end.
    auto copied = std::make_unique<spine::Skin>("copied");
    copied->copySkin(goblin);
    skeleton.setSkin(copied.get());
    // Looks up each slot's setup attachment again, now through the copied skin.
    skeleton.setSlotsToSetupPose();
    spine::Slot* torsoSlot = animation->findSlot("torso");
    ASSERT_NE(torsoSlot, nullptr);
    auto* torso = dynamic_cast<spine::MeshAttachment*>(torsoSlot->getAttachment());
    ASSERT_NE(torso, nullptr);
    // The slot must hold the copy's own mesh; were it the original, the removal below would free
    // the mesh being drawn.
    ASSERT_NE(torso, goblin->getAttachment(size_t(torsoSlot->getData().getIndex()), "torso"));
    goblin->removeAttachment(size_t(torsoSlot->getData().getIndex()), "torso");  // the original is freed
    scene->frame();
    const spine::AttachmentVertices* vertices = spine::attachmentVerticesOf(torso);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(vertices->owner, torso);
    EXPECT_EQ(size_t(vertices->triangles.indexCount), torso->getTriangles().size());
    skeleton.setSkin(static_cast<spine::Skin*>(nullptr));
    // Clearing the skin is not enough: the slots also point at attachments that go with the copied
    // skin when the test returns.
    for (spine::Slot* slot : skeleton.getSlots()) slot->setAttachment(nullptr);
}

} // namespace
} // namespace spinetest
