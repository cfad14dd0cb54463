// The equipment swap across skeletons: a skeleton that shows an attachment
// (or wears a skin) of another stored skeleton data keeps that data alive
// after the scripts dispose of it and its own skeleton is collected, until it
// shows something else or goes. Spineboy's "run" keys the deform of the head
// mesh, so every update reads the attachment the head slot shows; run under
// the sanitizer, a use of freed memory fails the run, and in every build the
// test sees whether the donor's data is still held.
#include <gtest/gtest.h>

#include <string>

#include "SpineScriptSupport.h"
#include "core/Ref.h"
#include "spine-integration/SkeletonDataGlue.h"

namespace kestrel::test {
namespace {

using spine::SkeletonDataInfo;
using spine::SkeletonDataMgr;

class SpineForeignAttachmentTest : public SpineScriptTest {
protected:
    void registerCallbacks() override { registerWholeSpineModule(); }
    void SetUp() override {
        SpineScriptTest::SetUp();
        setSpineboyGlobals();
        ASSERT_TRUE(eval("spine.initSkeletonData('boy', boyJson, boyAtlas, {'spineboy.png': coinTexture}, 1) !== null;"
                         "var a = null, b = null;"
                         "function frames() { for (var i = 0; i < 5; ++i) if (a) a.update(1 / 30); }")
                        .toBoolean())
            << log.errorText;
    }
    void TearDown() override {
        eval("a = b = null;");
        collect();
        SpineScriptTest::TearDown();
    }
    void collect() {
        for (int pass = 0; pass < 4; ++pass) engine->collectGarbage();
        kestrel::drainCurrentReleasePool();
    }
    // The donor's data stored under uuid, played by `b`; `a` runs spineboy's own.
    const spine::SkeletonData* storeDonor(const std::string& uuid) {
        const std::string script = "spine.initSkeletonData('" + uuid +
                                   "', boyJson, boyAtlas, {'spineboy.png': coinTexture}, 1) !== null &&"
                                   "(a = new spine.SkeletonAnimation(), a.initWithUUID('boy'),"
                                   " a.setAnimation(0, 'run', true) !== null) &&"
                                   "(b = new spine.SkeletonAnimation(), b.initWithUUID('" + uuid + "'),"
                                   " b.getSkeleton() !== null)";
        if (!eval(script.c_str()).toBoolean()) return nullptr;
        const spine::SkeletonData* data = SkeletonDataMgr::getInstance()->retainSkeletonData(uuid);
        SkeletonDataMgr::getInstance()->releaseSkeletonData(uuid);
        return data;
    }
};

struct SwapCase {
    const char* name;
    const char* swap;    // what `a` takes from `b`
    const char* letGo;   // what makes `a` show nothing of it any more
};

const SwapCase kSwapCases[] = {
    {"an attachment, until the slot shows its own again",
     "a.findSlot('head').setAttachment(b.getAttachment('head', 'head'));",
     "a.findSlot('head').setAttachment(a.getAttachment('head', 'head'));"},
    {"an attachment, until the slots are set to their setup pose",
     "a.findSlot('head').setAttachment(b.getAttachment('head', 'head'));", "a.setSlotsToSetupPose();"},
    {"an attachment, until the skeleton goes",
     "a.findSlot('head').setAttachment(b.getAttachment('head', 'head'));", "a.stopSchedule(); a = null;"},
    {"a copy of an attachment (it shows the donor's region)",
     "a.findSlot('head').setAttachment(b.getAttachment('head', 'head').copy());", "a.setSlotsToSetupPose();"},
    {"the donor's skin, after every slot was emptied",
     "a.getSkeleton().setSkin(b.getSkeleton().getData().getDefaultSkin());"
     "a.getSkeleton().getSlots().forEach(function (slot) { slot.setAttachment(null); });",
     "a.getSkeleton().setSkin(null); a.setSlotsToSetupPose();"},
    {"the donor's skin as the default skin of the skeleton's data",
     "var own = a.getSkeleton().getData().getDefaultSkin();"
     "a.getSkeleton().getData().setDefaultSkin(b.getSkeleton().getData().getDefaultSkin());",
     "a.getSkeleton().getData().setDefaultSkin(own); a.setSlotsToSetupPose();"},
};

TEST_F(SpineForeignAttachmentTest, WhatASkeletonShowsOfAnotherDataKeepsThatDataUntilItShowsSomethingElse) {
    int round = 0;
    for (const SwapCase& c : kSwapCases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = "donor" + std::to_string(round++);
        const spine::SkeletonData* donor = storeDonor(uuid);
        ASSERT_NE(donor, nullptr) << log.errorText;
        ASSERT_TRUE(eval((std::string(c.swap) + "true").c_str()).toBoolean()) << log.errorText;
        eval(("b.stopSchedule(); b = null; spine.disposeSkeletonData('" + uuid + "');").c_str());
        collect();
        EXPECT_TRUE(SkeletonDataInfo::holdsData(donor)) << "the donor's data went while shown";
        eval("frames();");
        EXPECT_TRUE(SkeletonDataInfo::holdsData(donor));

        eval(c.letGo);
        collect();
        EXPECT_FALSE(SkeletonDataInfo::holdsData(donor)) << "the donor's data outlived what showed it";
        eval("frames();");
        EXPECT_EQ(log.errorText, "");
    }
}

} // namespace
} // namespace kestrel::test
