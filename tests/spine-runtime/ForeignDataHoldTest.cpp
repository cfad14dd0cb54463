// A skeleton that shows what another skeleton data made (an attachment, a
// copy of one, a skin, or a default skin taken from it) asks that data's
// keeper to keep it, and gives the hold back when it shows something else or
// goes. Its own data's attachments take no hold, and a copy that outlives the
// data it came from takes none either.
#include <gtest/gtest.h>

#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

struct CountingKeeper : SkeletonDataKeeper {
    int holds = 0;
    int taken = 0;
    void keepData() override {
        ++holds;
        ++taken;
    }
    void releaseData() override { --holds; }
};

class ForeignDataHold : public ::testing::Test {
protected:
    void SetUp() override {
        own = loadProject("spineboy.atlas", "spineboy-pro.json");
        donor = loadProject("spineboy.atlas", "spineboy-pro.json");
        ASSERT_TRUE(own->data && donor->data) << own->error << donor->error;
        own->data->setKeeper(&ownKeeper);
        donor->data->setKeeper(&donorKeeper);
        skeleton = std::make_unique<Skeleton>(own->data.get());
        head = skeleton->findSlot("head");
        ASSERT_NE(head, nullptr);
    }
    Attachment* donorHead() { return donor->data->getDefaultSkin()->getAttachment(head->getData().getIndex(), "head"); }

    std::unique_ptr<Project> own, donor;
    CountingKeeper ownKeeper, donorKeeper;
    std::unique_ptr<Skeleton> skeleton;
    Slot* head = nullptr;
};

TEST_F(ForeignDataHold, ASlotHoldsTheDataOfTheAttachmentItShowsUntilItShowsAnother) {
    struct Case {
        const char* name;
        void (*letGo)(Skeleton&, Slot&);
    };
    const Case cases[] = {
        {"its own attachment", [](Skeleton& s, Slot& slot) { slot.setAttachment(s.getAttachment("head", "head")); }},
        {"nothing", [](Skeleton&, Slot& slot) { slot.setAttachment(nullptr); }},
        {"its setup pose", [](Skeleton& s, Slot&) { s.setSlotsToSetupPose(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        head->setAttachment(donorHead());
        EXPECT_EQ(donorKeeper.holds, 1);
        head->setAttachment(donorHead());  // the same again: still one hold
        EXPECT_EQ(donorKeeper.holds, 1);
        c.letGo(*skeleton, *head);
        EXPECT_EQ(donorKeeper.holds, 0);
    }
    skeleton->setSlotsToSetupPose();
    EXPECT_EQ(ownKeeper.taken, 0) << "the skeleton's own data took a hold";
}

TEST_F(ForeignDataHold, TheSkeletonGoingGivesItsHoldsBack) {
    head->setAttachment(donorHead());
    skeleton->setSkin(donor->data->getDefaultSkin());
    EXPECT_GE(donorKeeper.holds, 2);  // the head, the other slots the skin shows, and the skin
    skeleton.reset();
    EXPECT_EQ(donorKeeper.holds, 0);
}

TEST_F(ForeignDataHold, ACopyHoldsTheDataItsOriginalCameFromWhileThatLives) {
    Attachment* copy = donorHead()->copy();
    ASSERT_NE(copy, nullptr);
    head->setAttachment(copy);
    EXPECT_EQ(donorKeeper.holds, 1);
    head->setAttachment(nullptr);
    EXPECT_EQ(donorKeeper.holds, 0);
    donor->data.reset();  // the copy outlives its data
    head->setAttachment(copy);
    EXPECT_EQ(donorKeeper.taken, 1) << "a hold was asked of data that is gone";
    head->setAttachment(nullptr);
    delete copy;
}

TEST_F(ForeignDataHold, ASkinOrDefaultSkinOfOtherDataHoldsItWhileItIsTheSkin) {
    skeleton->setSkin(donor->data->getDefaultSkin());
    const int afterSkin = donorKeeper.holds;
    EXPECT_GE(afterSkin, 1);
    skeleton->setSkin(static_cast<Skin*>(nullptr));
    skeleton->setSlotsToSetupPose();
    EXPECT_EQ(donorKeeper.holds, 0);

    Skin* ownDefault = own->data->getDefaultSkin();
    own->data->setDefaultSkin(donor->data->getDefaultSkin());
    EXPECT_EQ(donorKeeper.holds, 1);
    own->data->setDefaultSkin(ownDefault);
    EXPECT_EQ(donorKeeper.holds, 0);
    EXPECT_EQ(ownKeeper.taken, 0);
}

// Attachments of the donor stored in a skin of the skeleton's own data (as
// addSkin, copySkin or setAttachment on the skin store them) hold the donor
// once, until the last of them leaves the skin or the skin goes.
TEST_F(ForeignDataHold, ASkinStoringAttachmentsOfOtherDataHoldsItUntilTheLastLeaves) {
    Skin* skin = own->data->getDefaultSkin();
    const size_t index = head->getData().getIndex();
    const Vector<Skin::AttachmentEntry> donated = donor->data->getDefaultSkin()->getAttachments();
    ASSERT_GE(donated.size(), 2u);
    skin->setAttachment(index, "borrowed-1", donated[0].attachment);
    skin->setAttachment(index, "borrowed-2", donated[1].attachment);
    EXPECT_EQ(donorKeeper.holds, 1);
    skin->removeAttachment(index, "borrowed-1");
    EXPECT_EQ(donorKeeper.holds, 1);
    skin->setAttachment(index, "borrowed-2", skin->getAttachment(index, "head"));  // replaced by its own
    EXPECT_EQ(donorKeeper.holds, 0);

    Skin merged("merged");
    merged.setOrigin(own->data->getOrigin());
    merged.addSkin(donor->data->getDefaultSkin());
    EXPECT_EQ(donorKeeper.holds, 1);
    {
        Skin copied("copied");
        copied.setOrigin(own->data->getOrigin());
        copied.copySkin(donor->data->getDefaultSkin());
        EXPECT_EQ(donorKeeper.holds, 2);
    }
    EXPECT_EQ(donorKeeper.holds, 1);
    EXPECT_EQ(ownKeeper.taken, 0);
}

} // namespace
} // namespace spine::test
