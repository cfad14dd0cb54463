// The extension hooks: every runtime object is freed through the extension (the
// integration detaches script objects there), readers read files through its
// whole-file read, and renderer objects are disposed of when replaced or dropped.
#include <gtest/gtest.h>

#include <string>

#include "SpineTestSupport.h"

namespace spine::test {
namespace {

// Notes the address of the data, its parts and the objects built on it while they are alive,
// deletes the owners, and then looks up each address in the extension's record of freed objects.
// An address found with a count other than one means that object was freed some other way.
TEST(Extension, EveryFreedRuntimeObjectPassesThroughTheExtension) {
    auto project = loadProject("spineboy.atlas", "spineboy-pro.json");
    ASSERT_TRUE(project->data);
    // release() takes the data out of the project, so the delete below is the only one. The
    // project itself stays alive until the test returns.
    SkeletonData* data = project->data.release();
    std::vector<void*> objects{data};
    for (BoneData* bone : data->getBones()) objects.push_back(bone);
    for (SlotData* slot : data->getSlots()) objects.push_back(slot);
    for (Skin* skin : data->getSkins()) {
        objects.push_back(skin);
        for (const auto& entry : skin->getAttachments()) objects.push_back(entry.attachment);
    }
    for (Animation* animation : data->getAnimations()) {
        objects.push_back(animation);
        for (Timeline* timeline : animation->getTimelines()) objects.push_back(timeline);
    }
    for (EventData* event : data->getEvents()) objects.push_back(event);
    for (IkConstraintData* constraint : data->getIkConstraints()) objects.push_back(constraint);
    auto* skeleton = new Skeleton(data);
    auto* stateData = new AnimationStateData(data);
    auto* state = new AnimationState(stateData);
    TrackEntry* entry = state->setAnimation(0, "run", true);
    // The entry belongs to the state and the bone, slot and constraint belong to the skeleton, so
    // deleting those two owners has to free them. One of each stands for its kind.
    objects.insert(objects.end(), {skeleton, stateData, state, entry, skeleton->getBones()[3], skeleton->getSlots()[2],
                                   skeleton->getIkConstraints()[0]});
    // Cleared before recording starts and switched off after the last delete, so that only frees
    // made by these four deletes count.
    testExtension().freed.clear();
    testExtension().recording = true;
    // Users go before what they were built on: the state before its state data, the skeleton
    // before the skeleton data.
    delete state;
    delete stateData;
    delete skeleton;
    delete data;
    testExtension().recording = false;
    // The pointers dangle by now, so they serve only as addresses to look up and to print.
    for (void* object : objects) EXPECT_EQ(testExtension().freed.count(object), 1u) << object;
}

TEST(Extension, ReadersReadFilesThroughTheWholeFileRead) {
    testExtension().files["memory:hero/hero.json"] = R"({ "bones": [ { "name": "root" } ] })";
    testExtension().files["memory:hero/hero.skel"] = "not a skeleton";
    // The counter is shared by the tests of the process, so the check below compares with its
    // value here and not with zero.
    const int reads = testExtension().memoryReads;
    PlainAttachmentLoader loader;
    SkeletonJson json(&loader);
    std::unique_ptr<SkeletonData> data(json.readSkeletonDataFile("memory:hero/hero.json"));
    ASSERT_TRUE(data) << json.getError().str();
    EXPECT_EQ(data->getBones().size(), 1u);
    SkeletonBinary binary(&loader);
    EXPECT_EQ(binary.readSkeletonDataFile("memory:hero/hero.skel"), nullptr);
    EXPECT_FALSE(binary.getError().isEmpty());
    // One read for the JSON file and one for the binary file. The binary one counts although its
    // content is rejected, because the file is read before it is parsed.
    EXPECT_EQ(testExtension().memoryReads, reads + 2);
    EXPECT_EQ(json.readSkeletonDataFile("memory:none.json"), nullptr);
    EXPECT_NE(json.getError().str().find("cannot read"), std::string::npos);
}

// The dispose callback is a plain function that gets only the object, so the count has to live
// outside the test, which resets it at its start.
int disposed = 0;
void countDispose(void*) { ++disposed; }

TEST(Extension, RendererObjectsAreDisposedWhenReplacedOrDropped) {
    disposed = 0;
    int first = 0, second = 0;
    {
        RegionAttachment region("r");
        region.setRendererObject(&first, countDispose);
        region.setRendererObject(&first, countDispose);  // the same object: kept
        EXPECT_EQ(disposed, 0);
        region.setRendererObject(&second, countDispose);
        EXPECT_EQ(disposed, 1);
        Attachment* copy = region.copy();  // shares it, does not dispose of it
        EXPECT_EQ(static_cast<RegionAttachment*>(copy)->getRendererObject(), &second);
        delete copy;
        EXPECT_EQ(disposed, 1);
    }
    // Leaving the block destroyed the region, which disposed of the second object it still held.
    EXPECT_EQ(disposed, 2);
}

} // namespace
} // namespace spine::test
