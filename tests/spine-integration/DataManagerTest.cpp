#include "spine-integration/SkeletonDataGlue.h"
#include "spine-integration/VertexEffectDelegate.h"

#include <gtest/gtest.h>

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

} // namespace
