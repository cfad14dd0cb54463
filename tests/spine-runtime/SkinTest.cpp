// Skins: storing, replacing and removing attachments with their reference
// counts, merging and copying skins, and what setting a skin on a skeleton shows.
#include <gtest/gtest.h>

#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Drives Skin first with hand-made attachments, then through a Skeleton built from the goblins
// fixture. The tests pass freshly allocated attachments to a skin and let reference counts free
// them, so a raw pointer kept by a test goes stale once the last skin holding it lets go. This
// first test also reads the freed-block record of the binary-wide extension, which must be cleared
// and switched on before the frees it watches and switched off afterwards. In the fixture tests
// the project is declared before the skeleton, so the skeleton is destroyed before the data it was
// built from.
TEST(Skin, HoldsOneReferencePerStoredAttachmentAndFreesTheLast) {
    testExtension().freed.clear();
    testExtension().recording = true;
    auto* shared = new RegionAttachment("shared");
    auto* replaced = new RegionAttachment("replaced");
    {
        // The inner scope destroys both skins while recording is still on, which lets the check
        // after the block see the last release.
        Skin a("a"), b("b");
        a.setAttachment(0, "x", replaced);
        a.setAttachment(0, "x", shared);  // replaces and frees the old one
        EXPECT_EQ(testExtension().freed.count(replaced), 1u);
        b.setAttachment(3, "y", shared);
        // One reference from a and one from b. Removing the entry from a then brings the count to
        // 1, and no free may be recorded yet.
        EXPECT_EQ(shared->getRefCount(), 2);
        a.removeAttachment(0, "x");
        EXPECT_EQ(a.getAttachment(0, "x"), nullptr);
        EXPECT_EQ(shared->getRefCount(), 1);
        EXPECT_EQ(testExtension().freed.count(shared), 0u);
    }
    EXPECT_EQ(testExtension().freed.count(shared), 1u);  // b went with the last reference
    testExtension().recording = false;
}

TEST(Skin, FindsBySlotAndNameAndIgnoresUnreachableSlots) {
    Skin skin("s");
    skin.setAttachment(1, "a", new PointAttachment("a"));
    skin.setAttachment(1, "b", new PointAttachment("b"));
    skin.setAttachment(Skin::maxSlots, "far", nullptr);
    auto* far = new PointAttachment("far");
    skin.setAttachment(Skin::maxSlots + 5, "far", far);  // not stored
    EXPECT_EQ(far->getRefCount(), 0);
    // The skin took no reference to this one, so the test still owns it and deletes it itself.
    delete far;
    // The list starts with an entry to show that found names are appended in the order they were
    // stored, without clearing what the caller already had.
    Vector<String> names{"kept"};
    skin.findNamesForSlot(1, names);
    EXPECT_EQ(names, Vector<String>({"kept", "a", "b"}));
    Vector<Attachment*> attachments;
    skin.findAttachmentsForSlot(7, attachments);
    EXPECT_TRUE(attachments.empty());
    // As a size_t, -1 becomes the largest index there is, so the lookup has to check the range
    // before it reaches any slot.
    EXPECT_EQ(skin.getAttachment(static_cast<size_t>(-1), "a"), nullptr);
    EXPECT_EQ(skin.getAttachments().size(), 2u);
}

TEST(Skin, ASlotOfManyAttachmentsFindsThemByNameThroughChanges) {
    Skin skin("many");
    Vector<Attachment*> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(new PointAttachment(("p" + std::to_string(i)).c_str()));
        skin.setAttachment(2, made.back()->getName(), made.back());
    }
    auto* unnamed = new PointAttachment("unnamed");
    // String() holds no text at all, which counts as a key of its own, distinct from an empty
    // text.
    skin.setAttachment(2, String(), unnamed);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(skin.getAttachment(2, made[i]->getName()), made[i]) << i;
    EXPECT_EQ(skin.getAttachment(2, String()), unnamed);
    EXPECT_EQ(skin.getAttachment(2, ""), nullptr);  // the empty name is not the missing one
    EXPECT_EQ(skin.getAttachment(2, "p100"), nullptr);

    // Replacing keeps the place; removing moves the later entries down.
    auto* replacement = new PointAttachment("again");
    skin.setAttachment(2, "p50", replacement);
    skin.removeAttachment(2, "p10");
    EXPECT_EQ(skin.getAttachment(2, "p10"), nullptr);
    EXPECT_EQ(skin.getAttachment(2, "p50"), replacement);
    // The skin has already freed made[10] and made[50], so the loop starts at 11 and skips 50;
    // asking either for its name would read dead memory.
    for (int i = 11; i < 100; ++i)
        if (i != 50) EXPECT_EQ(skin.getAttachment(2, made[i]->getName()), made[i]) << i;
    EXPECT_EQ(skin.getAttachment(2, String()), unnamed);
    skin.removeAttachment(2, String());
    EXPECT_EQ(skin.getAttachment(2, String()), nullptr);
    // The name was removed before, so this is a new entry that goes to the end and does not return
    // to its old place.
    auto* back = new PointAttachment("p10");
    skin.setAttachment(2, "p10", back);
    EXPECT_EQ(skin.getAttachment(2, "p10"), back);

    Vector<String> names;
    skin.findNamesForSlot(2, names);
    // 100 named entries and one unnamed, less p10 and the unnamed one, plus the new p10, make 100.
    // Entries after the removed one move down by one, so p11 sits at 10 and p50 at 49. The listed
    // name is the key given to the skin: p50 stays p50 although its attachment is now called
    // "again".
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names[0].str(), "p0");
    EXPECT_EQ(names[10].str(), "p11");
    EXPECT_EQ(names[49].str(), "p50");
    EXPECT_EQ(names[99].str(), "p10");
}

TEST(Skin, AddingASkinListsEachOfItsBonesAndConstraintsOnce) {
    BoneData root(0, "root", nullptr), arm(1, "arm", &root);
    IkConstraintData reach("reach");
    Skin source("source"), target("target");
    source.getBones() = {&root, &arm, &root};
    source.getConstraints().push_back(&reach);
    target.getBones().push_back(&arm);
    // The target already has arm, so only root is appended, giving arm, root. Root occurs twice in
    // the source but is taken once, and the second call finds nothing new.
    target.addSkin(&source);
    target.addSkin(&source);
    EXPECT_EQ(target.getBones(), Vector<BoneData*>({&arm, &root}));
    EXPECT_EQ(target.getConstraints(), Vector<ConstraintData*>({&reach}));
}

TEST(Skin, AddSkinSharesAndCopySkinCopies) {
    auto project = loadProject("goblins.atlas", "goblins-pro.json");
    ASSERT_TRUE(project->data);
    Skin* goblin = project->data->findSkin("goblin");
    ASSERT_NE(goblin, nullptr);
    Skin added("added"), copied("copied");
    added.addSkin(goblin);
    copied.copySkin(goblin);
    // Adding no skin has to be harmless; the size check below would notice any change.
    added.addSkin(nullptr);
    ASSERT_EQ(added.getAttachments().size(), goblin->getAttachments().size());
    for (const auto& entry : goblin->getAttachments()) {
        EXPECT_EQ(added.getAttachment(entry.slotIndex, entry.name), entry.attachment);
        Attachment* copy = copied.getAttachment(entry.slotIndex, entry.name);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, entry.attachment);
        EXPECT_EQ(typeid(*copy), typeid(*entry.attachment));
        // A copied mesh comes out as a linked mesh with a parent, not as a stand-alone duplicate.
        if (auto* mesh = dynamic_cast<MeshAttachment*>(copy)) {
            EXPECT_NE(mesh->getParentMesh(), nullptr);
        }
    }
}

TEST(Skin, SettingASkinShowsItsAttachmentsWhereTheOldSkinsWere) {
    auto project = loadProject("goblins.atlas", "goblins-pro.json");
    ASSERT_TRUE(project->data);
    Skeleton skeleton(project->data.get());
    const int head = skeleton.findSlotIndex("head");
    ASSERT_GE(head, 0);
    EXPECT_EQ(skeleton.getSlots()[static_cast<size_t>(head)]->getAttachment(), nullptr);  // no skin yet
    skeleton.setSkin("goblin");
    Attachment* goblinHead = skeleton.getSlots()[static_cast<size_t>(head)]->getAttachment();
    ASSERT_NE(goblinHead, nullptr);
    EXPECT_EQ(goblinHead, project->data->findSkin("goblin")->getAttachment(static_cast<size_t>(head), "head"));
    // The slot shows the old skin's head at this point, and that is what lets the new skin put its
    // own head there.
    skeleton.setSkin("goblingirl");
    Attachment* girlHead = skeleton.getSlots()[static_cast<size_t>(head)]->getAttachment();
    EXPECT_EQ(girlHead, project->data->findSkin("goblingirl")->getAttachment(static_cast<size_t>(head), "head"));
    EXPECT_NE(girlHead, goblinHead);
    skeleton.setSkin("no such skin");
    EXPECT_EQ(skeleton.getSkin(), nullptr);
    EXPECT_EQ(skeleton.getSlots()[static_cast<size_t>(head)]->getAttachment(), girlHead);  // left as it was
}

TEST(Skin, SkeletonAttachmentLookupsFallBackToTheDefaultSkin) {
    auto project = loadProject("goblins.atlas", "goblins-pro.json");
    Skeleton skeleton(project->data.get());
    skeleton.setSkin("goblin");
    EXPECT_NE(skeleton.getAttachment("left-hand-item", "spear"), nullptr);  // default skin
    EXPECT_EQ(skeleton.getAttachment("no slot", "spear"), nullptr);
    EXPECT_EQ(skeleton.getAttachment(-1, "spear"), nullptr);
    skeleton.setAttachment("left-hand-item", "dagger");
    EXPECT_EQ(skeleton.findSlot("left-hand-item")->getAttachment()->getName().str(), "dagger");
    // An empty name clears the slot; it is not looked up as an attachment.
    skeleton.setAttachment("left-hand-item", "");
    EXPECT_EQ(skeleton.findSlot("left-hand-item")->getAttachment(), nullptr);
    skeleton.setAttachment("no slot", "dagger");  // changes nothing
}

TEST(Slot, ChangingTheAttachmentRestartsItsTimeAndDeform) {
    auto project = loadProject("goblins.atlas", "goblins-pro.json");
    Skeleton skeleton(project->data.get());
    Slot& slot = *skeleton.findSlot("left-hand-item");
    Attachment* spear = skeleton.getAttachment("left-hand-item", "spear");
    slot.setAttachment(spear);
    slot.getDeform().assign(4, 1.0f);
    // Attachment time is counted from the skeleton time at which the attachment was set: set at 0
    // and read at 2 gives 2. The dagger set below at time 2 therefore starts again at 0.
    skeleton.update(2);
    EXPECT_FLOAT_EQ(slot.getAttachmentTime(), 2);
    slot.setAttachment(spear);  // the same: nothing changes
    EXPECT_EQ(slot.getDeform().size(), 4u);
    slot.setAttachment(skeleton.getAttachment("left-hand-item", "dagger"));
    EXPECT_TRUE(slot.getDeform().empty());
    EXPECT_FLOAT_EQ(slot.getAttachmentTime(), 0);
    slot.setAttachmentTime(1.5f);
    EXPECT_FLOAT_EQ(slot.getAttachmentTime(), 1.5f);
}

} // namespace
} // namespace spine::test
