#include "middleware/MiddlewareTexture.h"
#include "spine-integration/SkeletonAnimation.h"
#include "spine-integration/SkeletonDataGlue.h"
#include "spine-integration/SkeletonRenderer.h"
#include "spine-integration/VertexEffectDelegate.h"
#include "spine-runtime/spine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Empty skeleton data made by the reader, so each entry owns real objects.
spine::SkeletonData* makeData() {
    spine::installEngineExtension();
    spine::SkeletonJson reader(static_cast<spine::Atlas*>(nullptr));
    return reader.readSkeletonData(R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}]})");
}

TEST(SkeletonDataMgrTest, SharedEntriesReportTexturesOnlyWhenTheLastHolderGoes) {
    spine::SkeletonDataMgr manager;
    std::vector<int32_t> reported;
    manager.setDestroyCallback([&](int32_t index) { reported.push_back(index); });

    spine::SkeletonData* data = makeData();
    ASSERT_NE(data, nullptr);
    manager.storeSkeletonData("a", data, nullptr, nullptr, {3, 7});
    EXPECT_EQ(manager.retainSkeletonData("a"), data);  // a second holder (a renderer)
    EXPECT_EQ(manager.referenceCount("a"), 2);

    manager.releaseSkeletonData("a");  // two holders: one reference less, still stored
    EXPECT_TRUE(manager.hasSkeletonData("a"));
    EXPECT_TRUE(reported.empty());

    // Storing again replaces the entry; the old one was held by one (the renderer)
    // so it leaves the map and reports its textures.
    manager.storeSkeletonData("a", makeData(), nullptr, nullptr, {9});
    EXPECT_EQ(reported, (std::vector<int32_t>{3, 7}));
    manager.releaseSkeletonData("a");
    EXPECT_FALSE(manager.hasSkeletonData("a"));
    EXPECT_EQ(reported, (std::vector<int32_t>{3, 7, 9}));

    manager.releaseSkeletonData("missing");
    EXPECT_EQ(manager.retainSkeletonData("missing"), nullptr);
}

const std::string fixtures = std::string(KESTREL_SOURCE_DIR) + "/tests/spine-runtime/fixtures/";

// Counts the frees the runtime reports, by pointer, while it is installed;
// hands every atlas page one texture so its reference count shows the atlases alive.
class FreedObjects : public ::testing::Test {
protected:
    void SetUp() override {
        spine::installEngineExtension();
        // Frees are reported only by the engine's extension, which must be the
        // process's first (the runtime makes its extension once).
        ASSERT_NE(dynamic_cast<spine::EngineExtension*>(spine::SpineExtension::getInstance()), nullptr);
        freed().clear();
        spine::setFreeCallback([](void* pointer) { ++freed()[pointer]; });
        page = new kestrel::middleware::Texture2D();
        page->setPixelsWide(1024);
        page->setPixelsHigh(1024);
        pageTexture() = page;
        spine::setTextureLoaderCallback([](const char*) { return pageTexture(); });
    }
    void TearDown() override {
        spine::SkeletonDataMgr::destroyInstance();
        spine::setFreeCallback(nullptr);
        spine::setTextureLoaderCallback(nullptr);
        pageTexture() = nullptr;
        if (page) page->dropReference();
    }
    static std::map<void*, int>& freed() {
        static std::map<void*, int> counts;
        return counts;
    }
    static kestrel::middleware::Texture2D*& pageTexture() {
        static kestrel::middleware::Texture2D* texture = nullptr;
        return texture;
    }
    static int timesFreed(const void* pointer) {
        auto found = freed().find(const_cast<void*>(pointer));
        return found == freed().end() ? 0 : found->second;
    }

    // The coin export with its atlas and loader, stored under uuid as the scripts do.
    struct Stored {
        spine::SkeletonData* data = nullptr;
        spine::Atlas* atlas = nullptr;
        spine::EngineAtlasAttachmentLoader* loader = nullptr;
    };
    Stored storeCoin(spine::SkeletonDataMgr& manager, const std::string& uuid) {
        Stored stored;
        stored.atlas = new spine::Atlas(spine::String(fixtures + "coin.atlas"), spine::EngineTextureLoader::shared());
        stored.loader = new spine::EngineAtlasAttachmentLoader(stored.atlas);
        spine::SkeletonJson reader(stored.loader);
        stored.data = reader.readSkeletonDataFile(spine::String(fixtures + "coin-pro.json"));
        EXPECT_NE(stored.data, nullptr) << reader.getError().str();
        manager.storeSkeletonData(uuid, stored.data, stored.atlas, stored.loader, {4});
        // Frees counted so far at these addresses were of earlier objects the
        // allocator has since reused them for.
        for (const void* live : {static_cast<const void*>(stored.data), static_cast<const void*>(stored.atlas),
                                 static_cast<const void*>(stored.loader)})
            freed().erase(const_cast<void*>(live));
        return stored;
    }
    void expectFreedOnce(const Stored& stored) {
        EXPECT_EQ(timesFreed(stored.data), 1);
        EXPECT_EQ(timesFreed(stored.atlas), 1);
        EXPECT_EQ(timesFreed(stored.loader), 1);
    }
    void expectAlive(const Stored& stored) {
        EXPECT_EQ(timesFreed(stored.data), 0);
        EXPECT_EQ(timesFreed(stored.atlas), 0);
        EXPECT_EQ(timesFreed(stored.loader), 0);
    }

    kestrel::middleware::Texture2D* page = nullptr;
};

TEST_F(FreedObjects, TheManagerFreesItsEntriesOnceWhenItGoes) {
    auto* manager = new spine::SkeletonDataMgr();
    std::vector<int32_t> reported;
    manager->setDestroyCallback([&](int32_t index) { reported.push_back(index); });
    const Stored plain = storeCoin(*manager, "plain");
    EXPECT_GT(page->referenceCount(), 1);  // the atlas page's and the attachments'
    const Stored retained = storeCoin(*manager, "retained");
    manager->retainSkeletonData("retained");  // a script's reference never given back
    manager->retainSkeletonData("retained");

    delete manager;
    expectFreedOnce(plain);
    expectFreedOnce(retained);
    EXPECT_EQ(page->referenceCount(), 1);
    EXPECT_TRUE(reported.empty());  // the scripts are going too: nothing to release
}

TEST_F(FreedObjects, ARendererKeepsItsDataPastTheManager) {
    const Stored first = storeCoin(*spine::SkeletonDataMgr::getInstance(), "coin");
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin");
    ASSERT_NE(animation->getSkeleton(), nullptr);

    spine::SkeletonDataMgr::destroyInstance();
    expectAlive(first);
    ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
    for (int i = 0; i < 30; ++i) animation->update(1.0f / 60);
    EXPECT_NE(animation->findBone("root"), nullptr);

    // The next manager's data under the same uuid is not the renderer's to release.
    const int32_t withFirst = page->referenceCount();
    const Stored second = storeCoin(*spine::SkeletonDataMgr::getInstance(), "coin");
    const int32_t withBoth = page->referenceCount();
    animation->dropReference();
    expectFreedOnce(first);
    expectAlive(second);
    EXPECT_EQ(spine::SkeletonDataMgr::getInstance()->referenceCount("coin"), 1);
    EXPECT_EQ(page->referenceCount(), 1 + withBoth - withFirst);
    spine::SkeletonDataMgr::destroyInstance();
    expectFreedOnce(second);
    EXPECT_EQ(page->referenceCount(), 1);
}

TEST_F(FreedObjects, ARendererOfReplacedDataReleasesItsOwnEntry) {
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    std::vector<int32_t> reported;
    manager->setDestroyCallback([&](int32_t index) { reported.push_back(index); });
    const Stored first = storeCoin(*manager, "coin");
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin");
    manager->releaseSkeletonData("coin");  // the scripts dispose: the renderer's reference is left
    const Stored second = storeCoin(*manager, "coin");
    expectAlive(first);

    animation->dropReference();
    expectFreedOnce(first);
    expectAlive(second);
    EXPECT_EQ(manager->referenceCount("coin"), 1);
    EXPECT_TRUE(reported.empty());
}

// Initialising a renderer again gives back what the first initialisation took:
// its skeleton, its animation state and its reference to the stored data.
TEST_F(FreedObjects, InitWithUUIDAgainGivesBackTheFirstSkeletonAndData) {
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    std::vector<int32_t> reported;
    manager->setDestroyCallback([&](int32_t index) { reported.push_back(index); });
    const Stored first = storeCoin(*manager, "first");
    const Stored second = storeCoin(*manager, "second");
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("first");
    spine::Skeleton* firstSkeleton = animation->getSkeleton();
    ASSERT_NE(firstSkeleton, nullptr);
    ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
    spine::AnimationState* firstState = animation->getState();
    for (const void* live : {static_cast<const void*>(firstSkeleton), static_cast<const void*>(firstState)})
        freed().erase(const_cast<void*>(live));
    manager->releaseSkeletonData("first");  // the scripts dispose it: only the renderer holds it

    animation->initWithUUID("second");
    EXPECT_EQ(timesFreed(firstSkeleton), 1) << "the first skeleton is left behind";
    EXPECT_EQ(timesFreed(firstState), 1) << "the first animation state is left behind";
    expectFreedOnce(first);
    EXPECT_EQ(reported, (std::vector<int32_t>{4})) << "the first data's last holder let go";
    expectAlive(second);
    EXPECT_EQ(manager->referenceCount("second"), 2);
    EXPECT_EQ(animation->getUUID(), "second");
    ASSERT_NE(animation->getSkeleton(), nullptr);
    EXPECT_EQ(animation->getSkeleton()->getData(), second.data);
    ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
    for (int i = 0; i < 10; ++i) animation->update(1.0f / 60);

    // The same uuid again: its data is not freed between the two.
    manager->releaseSkeletonData("second");
    animation->initWithUUID("second");
    expectAlive(second);
    EXPECT_EQ(manager->referenceCount("second"), 1);
    EXPECT_NE(animation->setAnimation(0, "animation", false), nullptr);

    // A uuid without data leaves the renderer empty, the old data given back.
    animation->initWithUUID("missing");
    EXPECT_EQ(animation->getSkeleton(), nullptr);
    EXPECT_EQ(animation->getState(), nullptr);
    EXPECT_TRUE(animation->getUUID().empty());
    expectFreedOnce(second);
    EXPECT_EQ(reported, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(page->referenceCount(), 1);
    animation->update(1.0f / 60);
    animation->dropReference();
}

TEST(VertexEffectDelegateTest, InitReplacesTheEffectAndItsType) {
    spine::VertexEffectDelegate delegate;
    EXPECT_EQ(delegate.getEffectType(), "none");
    EXPECT_NE(delegate.initJitter(1, 2), nullptr);
    EXPECT_EQ(delegate.getEffectType(), "jitter");
    EXPECT_NE(delegate.getJitterVertexEffect(), nullptr);
    EXPECT_NE(delegate.initSwirlWithPowOut(10, 2), nullptr);
    EXPECT_EQ(delegate.getEffectType(), "swirl");
    EXPECT_EQ(delegate.getJitterVertexEffect(), nullptr);
    EXPECT_NE(delegate.getSwirlVertexEffect(), nullptr);
    delegate.clear();
    EXPECT_EQ(delegate.getVertexEffect(), nullptr);
    EXPECT_EQ(delegate.getEffectType(), "none");
}


// Every init form gives back what the renderer held: its skeleton, the data,
// atlas and loader it owned, and an animation's state.
TEST_F(FreedObjects, EveryInitFormFreesWhatTheRendererHeldBefore) {
    const std::string json = fixtures + "coin-pro.json", skel = fixtures + "coin-pro.skel", atlas = fixtures + "coin.atlas";
    spine::SkeletonDataMgr* manager = spine::SkeletonDataMgr::getInstance();
    const Stored stored = storeCoin(*manager, "coin");
    struct Form {
        const char* name;
        void (*init)(spine::SkeletonAnimation&, const std::string& json, const std::string& skel,
                     const std::string& atlas, spine::SkeletonData* data);
    } forms[] = {
        {"initWithJsonFile", [](spine::SkeletonAnimation& a, const std::string& j, const std::string&,
                                const std::string& at, spine::SkeletonData*) { a.initWithJsonFile(j, at, 1); }},
        {"initWithBinaryFile", [](spine::SkeletonAnimation& a, const std::string&, const std::string& s,
                                  const std::string& at, spine::SkeletonData*) { a.initWithBinaryFile(s, at, 1); }},
        {"initWithSkeleton", [](spine::SkeletonAnimation& a, const std::string&, const std::string&, const std::string&,
                                spine::SkeletonData* d) { a.initWithSkeleton(new spine::Skeleton(d), true); }},
        {"initFromData", [](spine::SkeletonAnimation& a, const std::string&, const std::string&, const std::string&,
                            spine::SkeletonData* d) { a.initFromData(d, false); }},
        {"initWithUUID", [](spine::SkeletonAnimation& a, const std::string&, const std::string&, const std::string&,
                            spine::SkeletonData*) { a.initWithUUID("coin"); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        auto* animation = new spine::SkeletonAnimation();
        animation->initWithJsonFile(json, atlas, 1);
        spine::Skeleton* first = animation->getSkeleton();
        ASSERT_NE(first, nullptr);
        spine::SkeletonData* firstData = first->getData();
        spine::AnimationState* firstState = animation->getState();
        for (const void* live : {static_cast<const void*>(first), static_cast<const void*>(firstData),
                                 static_cast<const void*>(firstState)})
            freed().erase(const_cast<void*>(live));
        form.init(*animation, json, skel, atlas, stored.data);
        ASSERT_NE(animation->getSkeleton(), nullptr);
        EXPECT_EQ(timesFreed(first), 1);
        EXPECT_EQ(timesFreed(firstData), 1);
        EXPECT_EQ(timesFreed(firstState), 1);
        ASSERT_NE(animation->setAnimation(0, "animation", true), nullptr);
        animation->update(1.0f / 60);
        animation->dropReference();
    }
    expectAlive(stored);

    // Given its own skeleton or data again, a renderer keeps what it stands on.
    auto* animation = new spine::SkeletonAnimation();
    animation->initWithUUID("coin");
    spine::Skeleton* own = animation->getSkeleton();
    freed().erase(own);
    animation->initWithSkeleton(own, true);
    EXPECT_EQ(timesFreed(own), 0);
    EXPECT_EQ(animation->getSkeleton(), own);
    animation->initFromData(stored.data, false);
    EXPECT_EQ(timesFreed(own), 1);
    expectAlive(stored);
    // Initialised again, an animation has a new state and gives the old one back.
    spine::AnimationState* state = animation->getState();
    freed().erase(state);
    animation->initialize();
    EXPECT_EQ(timesFreed(state), 1);
    ASSERT_NE(animation->getState(), nullptr);
    animation->dropReference();
    expectAlive(stored);
}

// The box reads no more vertices than a mesh has, whatever world length it was given.
TEST_F(FreedObjects, TheBoundingBoxReadsOnlyTheVerticesAMeshHas) {
    auto* renderer = new spine::SkeletonRenderer();
    renderer->initWithJsonFile(fixtures + "goblins-pro.json", fixtures + "goblins.atlas", 1);
    ASSERT_NE(renderer->getSkeleton(), nullptr);
    renderer->setSkin("goblin");
    renderer->updateWorldTransform();
    const kestrel::Rect box = renderer->getBoundingBox();
    ASSERT_GT(box.size.width, 0);
    auto* head = dynamic_cast<spine::MeshAttachment*>(renderer->findSlot("head")->getAttachment());
    ASSERT_NE(head, nullptr);
    const size_t length = head->getWorldVerticesLength();
    for (size_t hostile : {(size_t(1) << 30) + 2, size_t(0xffffffff) + 1, length + 1000}) {
        SCOPED_TRACE(hostile);
        head->setWorldVerticesLength(hostile);
        const kestrel::Rect again = renderer->getBoundingBox();
        EXPECT_FLOAT_EQ(again.origin.x, box.origin.x);
        EXPECT_FLOAT_EQ(again.origin.y, box.origin.y);
        EXPECT_FLOAT_EQ(again.size.width, box.size.width);
        EXPECT_FLOAT_EQ(again.size.height, box.size.height);
    }
    head->setWorldVerticesLength(length);
    renderer->dropReference();
}

} // namespace
